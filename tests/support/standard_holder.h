// A standard process of the user (the probe host, started with the linked token, as the user's
// unelevated programs run) holding what an elevated host then has to wait for, for as long as
// the test needs: the settings mutex (its descriptor grants the user), or a file opened sharing
// nothing. With it a test knows that the elevated host is still waiting when it acts.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "support/dll_harness.h"

namespace quorvel::test {

class StandardHolder {
public:
    enum class Holds { Mutex, UnsharedFile };
    // Starts the holder and waits until it holds the mutex or file `name` (UTF-8).
    StandardHolder(const Host& host, Holds what, const std::string& name);
    ~StandardHolder();  // lets go
    StandardHolder(const StandardHolder&) = delete;
    StandardHolder& operator=(const StandardHolder&) = delete;
    bool Holding() const { return holding_; }
    // Lets go and waits for the holder to end.
    void LetGo();

private:
    StartingLine line_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
    bool holding_ = false;
};

// How many handles all processes have open on the mutex `name`, the one this asks with left out
// (NtQueryObject's count); -1 when it can't be opened or asked.
int HandlesOnMutex(const std::wstring& name);

}  // namespace quorvel::test
