// What the user's unelevated programs can do to the prefix's files from the Linux side, where a
// Windows handle held open, with or without delete sharing, stops nothing: a second name for a
// file, a link whose target is missing, two names swapped in one step (renameat2 with
// RENAME_EXCHANGE). unix_side.py does the work; paths here are Windows paths (UTF-8). Windows
// builds under Wine only.
#pragma once

#include <string>

#include "support/dll_harness.h"

namespace quorvel::test {

// A symbolic link at `link` to `target`, which need not exist (Wine then reads the link as
// absent). False when it was not made.
bool MakeSymbolicLink(const std::string& link, const std::string& target);
// A second name `link` for the file `target` (a hard link).
bool MakeHardLink(const std::string& link, const std::string& target);
// The names `a` and `b` (in one folder, both there) swapped in one step.
bool ExchangeNames(const std::string& a, const std::string& b);
// Every symbolic link under `folder` removed (none followed): a test does this before its
// folders are removed, as a tree walk would go through them or stop at a dangling one.
bool RemoveLinksUnder(const std::string& folder);

// A watch that swaps `a` and `b` (as ExchangeNames) as soon as some process holds `file` open,
// so that the swap comes while whoever opened it still holds it. Started when made.
class ExchangeWhenOpen {
public:
    ExchangeWhenOpen(const std::string& file, const std::string& a, const std::string& b);
    ~ExchangeWhenOpen();  // a watch still waiting is stopped
    ExchangeWhenOpen(const ExchangeWhenOpen&) = delete;
    ExchangeWhenOpen& operator=(const ExchangeWhenOpen&) = delete;
    // Waits until the watch looks (false: it never started).
    bool Watching();
    // Ends the wait of a watch that has not seen the file open.
    void Stop();
    // Waits for its end and returns its report: "ok exchanged untouched" (the swap came while
    // `file` was held, and `b`, the folder that was `a`, then held what `a` held before the
    // watch), "ok exchanged changed" (something had been made or removed there already), "ok
    // never-open" (stopped first), "failed ..."; empty when it did not report within the test's
    // time.
    std::string Report();

private:
    ScratchFolder files_{"unix-watch"};
    std::string report_;
    std::string stop_;
    bool started_ = false;
};

}  // namespace quorvel::test
