#include "support/unix_side.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "support/wine_links.h"

namespace quorvel::test {
namespace {

// Starts unix_side.py with REPORT and the arguments (unix paths and words); false when a path
// had no unix form or the program did not start.
bool StartScript(const std::string& report, const std::vector<std::string>& arguments) {
    std::string line = "Z:\\usr\\bin\\python3 \"" QUORVEL_UNIX_SIDE_SCRIPT "\" \"" + UnixPathOf(report) + "\"";
    for (const std::string& argument : arguments) {
        if (argument.empty()) return false;
        line += " \"" + argument + "\"";
    }
    return StartUnixCommand(Wide(line));
}

// Waits within the test's time until one of the files is there; its index, or -1.
int AwaitFile(const std::vector<std::string>& files) {
    const ULONGLONG start = GetTickCount64();
    const std::uint32_t budget = TestTimeLeftMs();
    for (;;) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (PathPresent(files[i])) return static_cast<int>(i);
        }
        if (GetTickCount64() - start >= budget) return -1;
        Sleep(5);
    }
}

// The report line at `report`, waited for within the test's time; empty when none came.
std::string AwaitReport(const std::string& report) {
    if (AwaitFile({report}) != 0) return {};
    std::string line = ReadFileBytes(report).value_or("");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Runs one command to its end: true when it reported "ok"; else what it reported goes to stderr.
bool Run(const std::vector<std::string>& arguments) {
    static std::atomic<int> runs{0};
    const ScratchFolder files("unix-side-" + std::to_string(runs++));
    const std::string report = files / "report";
    const std::string line = StartScript(report, arguments) ? AwaitReport(report) : "failed to start";
    if (line.rfind("ok", 0) == 0) return true;
    std::fprintf(stderr, "unix_side.py %s: %s\n", arguments.front().c_str(), line.empty() ? "no report" : line.c_str());
    return false;
}

}  // namespace

bool MakeSymbolicLink(const std::string& link, const std::string& target) {
    return Run({"symlink", UnixPathOf(target), UnixPathOf(link)});
}

bool MakeHardLink(const std::string& link, const std::string& target) {
    return Run({"hardlink", UnixPathOf(target), UnixPathOf(link)});
}

bool ExchangeNames(const std::string& a, const std::string& b) {
    return Run({"exchange", UnixPathOf(a), UnixPathOf(b)});
}

bool RemoveLinksUnder(const std::string& folder) {
    return Run({"remove-links", UnixPathOf(folder)});
}

ExchangeWhenOpen::ExchangeWhenOpen(const std::string& file, const std::string& a, const std::string& b)
    : report_(files_ / "report"), stop_(files_ / "stop") {
    started_ = StartScript(report_, {"exchange-when-open", UnixPathOf(file), UnixPathOf(a), UnixPathOf(b),
                                     UnixPathOf(stop_)});
}

ExchangeWhenOpen::~ExchangeWhenOpen() {
    if (!started_) return;
    Stop();
    Report();
}

bool ExchangeWhenOpen::Watching() {
    // A watch that failed reports without starting.
    return started_ && AwaitFile({report_ + ".started", report_}) == 0;
}

void ExchangeWhenOpen::Stop() {
    if (!PathPresent(stop_)) WriteFileBytes(stop_, "");
}

std::string ExchangeWhenOpen::Report() {
    return started_ ? AwaitReport(report_) : std::string();
}

}  // namespace quorvel::test
