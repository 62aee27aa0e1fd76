// The main of the GoogleTest programs of the Windows builds.
//
// GoogleTest's Windows build starts a thread of its own the first time a thread reports to it
// (it waits there for that thread to end); for the main thread that is the first test. A program
// that runs one quick test then ends while that thread is still starting, and 32-bit Wine kills
// a process that ends during a thread's start with SIGSEGV: the test passed and its program
// failed, mostly while a prefix's session starts and the server is slow to answer. So this main
// has GoogleTest start that thread before the first test and goes on once the thread has begun:
// a new thread runs the image's TLS callbacks before its own code, and the callback below notes it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// The threads that have begun, by id; beyond the room, the rest are noted as begun by count only.
constexpr int kRoom = 256;
std::atomic<DWORD> begunIds[kRoom];
std::atomic<int> begunCount{0};
HANDLE begunEvent = nullptr;

void NTAPI NoteThreadBegun(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH) return;
    const int slot = begunCount.fetch_add(1);
    if (slot < kRoom) begunIds[slot].store(GetCurrentThreadId());
    if (begunEvent != nullptr) SetEvent(begunEvent);
}

bool Begun(DWORD id) {
    const int count = std::min(begunCount.load(), kRoom);
    for (int i = 0; i < count; ++i) {
        if (begunIds[i].load() == id) return true;
    }
    return false;
}

std::vector<DWORD> ThreadsOfThisProcess() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return ids;
}

// Has GoogleTest start its thread for the main thread, and waits until every thread that came
// with it has begun.
void StartGoogleTestsThread() {
    begunEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const std::vector<DWORD> before = ThreadsOfThisProcess();
    {
        testing::TestPartResultArray unused;
        const testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &unused);
    }
    for (DWORD id : ThreadsOfThisProcess()) {
        if (std::find(before.begin(), before.end(), id) != before.end()) continue;
        // Bounded, so that a thread that never runs the callbacks can't hold the tests up.
        ULONGLONG waited = 0;
        const ULONGLONG start = GetTickCount64();
        while (!Begun(id) && begunCount.load() < kRoom && waited < 60000) {
            WaitForSingleObject(begunEvent, 1000);
            waited = GetTickCount64() - start;
        }
        if (!Begun(id) && begunCount.load() < kRoom) {
            std::fprintf(stderr, "wine_test_main: thread %lu has not begun after %llu ms\n",
                         static_cast<unsigned long>(id), waited);
        }
    }
}

}  // namespace

// Runs in each new thread before its own code (and in every thread's end and the process's).
extern "C" __attribute__((used, section(".CRT$XLQ"))) const PIMAGE_TLS_CALLBACK quorvelNoteThreadBegun =
    NoteThreadBegun;

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    StartGoogleTestsThread();
    return RUN_ALL_TESTS();
}
