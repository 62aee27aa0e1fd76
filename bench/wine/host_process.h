// The benchmark's measurements run in two child processes of this program, a host of each token
// kind, alive together and taking turns: the parent hands a turn to one, waits until it is done,
// then to the other, so that both meet the machine in the same state while neither runs beside
// the other.
#pragma once

#include <windows.h>

#include <string>

#include "bare_calls.h"

namespace quorvel::bench {

// Starts this program again with `arguments` as a host of `kind`: a standard host with the
// unelevated half of this process's split token (CreateProcessAsUserW, as the tests start
// standard hosts), an elevated one with this process's own token (CreateProcessW; under Wine the
// elevated half). Inheritable handles are inherited. The process's handle; null when it could
// not start.
HANDLE StartAsHost(TokenKind kind, const std::wstring& arguments);

// TokenElevationType of this process: 1 default, 2 full (elevated), 3 limited (standard); 0
// when it can't be asked.
int ElevationType();

// A child's side of the turns: two events that the parent made inheritable and named to it by
// their handles' values.
class Turns {
public:
    Turns(HANDLE go, HANDLE done) : go_(go), done_(done) {}
    // Waits for the parent to hand over the next turn.
    bool Wait() const { return ::WaitForSingleObject(go_, INFINITE) == WAIT_OBJECT_0; }
    void Done() const { ::SetEvent(done_); }

private:
    HANDLE go_;
    HANDLE done_;
};

}  // namespace quorvel::bench
