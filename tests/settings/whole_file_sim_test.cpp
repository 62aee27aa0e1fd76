// The whole-file read and save on the simulated Windows: held files, refused moves, full disks,
// folders without room for a temporary file, and a process killed or failing at every call.
#include "settings/whole_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "faults/settings_text.h"
#include "support/sim_fixture.h"
#include "util/platform.h"
#include "util/text.h"

namespace quorvel::test {
namespace {

const std::string kFile = "C:\\Users\\user\\AppData\\Roaming\\Quorvel.cfg";

class WholeFileSim : public SimTest {};

TEST_F(WholeFileSim, WholeFileWriteOutcomes) {
    constexpr int kWindow = kHeldFileAttempts;
    struct Case {
        const char* name;
        bool held;
        int opensRefused;  // held without any sharing for so many opens
        std::optional<sim::Op> failing;
        std::uint32_t error;
        WriteResult result;
    };
    const Case cases[] = {
        {"Replaced", false, 0, std::nullopt, 0, WriteResult::Replaced},
        {"HeldWithoutDeleteSharing", true, 0, std::nullopt, 0, WriteResult::RewrittenInPlace},
        {"HolderLetsGoBeforeTheLastMove", false, kWindow - 1, std::nullopt, 0, WriteResult::Replaced},
        {"HolderRefusesEveryMoveButNotTheRewrite", false, kWindow, std::nullopt, 0,
         WriteResult::RewrittenInPlace},
        {"HolderKeepsEveryoneOut", false, -1, std::nullopt, 0, WriteResult::Failed},
        {"MoveRefusedBySharing", false, 0, sim::Op::RenameFile, platform::kErrorSharingViolation,
         WriteResult::RewrittenInPlace},
        {"MoveRefusedByAccess", false, 0, sim::Op::RenameFile, platform::kErrorAccessDenied,
         WriteResult::RewrittenInPlace},
        {"MoveFailsOtherwise", false, 0, sim::Op::RenameFile, platform::kErrorDiskFull,
         WriteResult::Failed},
        {"TemporaryFails", false, 0, sim::Op::WriteFile, platform::kErrorDiskFull, WriteResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::WriteFile(kFile, "old");
        const std::uint64_t made = sim::FileTimeOf(1000);
        sim::SetFileTimes(kFile, made, made);
        sim::HoldOpenWithoutDeleteSharing(kFile, c.held);
        sim::HoldOpenWithoutSharing(kFile, c.opensRefused);
        if (c.failing) sim::Fail(*c.failing, c.error, -1);  // every call: a move refused throughout
        EXPECT_EQ(WriteWholeFile(WideFromUtf8(kFile).c_str(), "new"), c.result);

        const bool written = c.result != WriteResult::Failed;
        EXPECT_EQ(sim::ReadFile(kFile), written ? "new" : "old");
        EXPECT_EQ(sim::LastWriteTime(kFile), written ? sim::FileTimeOf(sim::Clock()) : made);
        // A move brings the temporary file's creation time; a rewrite keeps the file's own.
        const bool moved = c.result == WriteResult::Replaced;
        EXPECT_EQ(sim::CreationTime(kFile), moved ? sim::FileTimeOf(sim::Clock()) : made);
    }
}

TEST_F(WholeFileSim, WholeFileReadWaitsForAHolderToLetGo) {
    constexpr int kWindow = kHeldFileAttempts;
    struct Case {
        const char* name;
        int opensRefused;
        ReadResult result;
    };
    const Case cases[] = {
        {"NotHeld", 0, ReadResult::Read},
        {"LetsGoBeforeTheLastAttempt", kWindow - 1, ReadResult::Read},
        {"HoldsThroughEveryAttempt", kWindow, ReadResult::Held},
        {"NeverLetsGo", -1, ReadResult::Held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::WriteFile(kFile, "content");
        sim::HoldOpenWithoutSharing(kFile, c.opensRefused);
        std::string bytes = "untouched";
        EXPECT_EQ(ReadWholeFile(WideFromUtf8(kFile).c_str(), bytes), c.result);
        EXPECT_EQ(bytes, c.result == ReadResult::Read ? "content" : "untouched");
    }
    // One hold is one open refused at a time: a copy from the file and a read share it.
    sim::HoldOpenWithoutSharing(kFile, kWindow);
    std::uint32_t error = 0;
    EXPECT_FALSE(platform::CopyFileFailIfExists(WideFromUtf8(kFile).c_str(), u"C:\\copy", error));
    EXPECT_EQ(error, platform::kErrorSharingViolation);
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(WideFromUtf8(kFile).c_str(), bytes), ReadResult::Read);
}

// A holder that lets go only now and then is waited for, with growing pauses, about half a
// second in all, by the read and the save's replace alike.
TEST_F(WholeFileSim, HolderIsWaitedForAboutHalfASecond) {
    EXPECT_EQ(HeldFilePauseMs(0), 1u);
    for (int attempt = 1; attempt + 1 < kHeldFileAttempts; ++attempt) {
        EXPECT_GE(HeldFilePauseMs(attempt), HeldFilePauseMs(attempt - 1));
        EXPECT_LE(HeldFilePauseMs(attempt), kLongestHeldFilePauseMs);
    }
    EXPECT_GE(kHeldFilePausesMs, 450u);
    EXPECT_LE(kHeldFilePausesMs, kHeldFileWaitMs);
    const std::u16string path = WideFromUtf8(kFile);
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "read");
        struct Case {
            int opensRefused;
            bool done;
        };
        for (const Case& c : {Case{kHeldFileAttempts - 1, true}, Case{kHeldFileAttempts, save}}) {
            sim::Reset();
            sim::WriteFile(kFile, "old");
            sim::HoldOpenWithoutSharing(kFile, c.opensRefused);
            std::string bytes;
            // A save refused throughout writes the file itself, which the holder then lets do.
            const bool done = save ? WriteWholeFile(path.c_str(), "new") != WriteResult::Failed
                                   : ReadWholeFile(path.c_str(), bytes) == ReadResult::Read;
            EXPECT_EQ(done, c.done) << c.opensRefused << " " << bytes;
            EXPECT_EQ(sim::SleptMilliseconds(), kHeldFilePausesMs);
            EXPECT_EQ(sim::CallCount(sim::Op::Sleep), kHeldFileAttempts - 1);
        }
        // A scanner's pattern, 50 ms held out of every 60, at every phase: always got through.
        for (std::uint64_t phase = 0; phase < 60; ++phase) {
            sim::Reset();
            sim::WriteFile(kFile, "old");
            sim::HoldOpenWithoutSharingAtTimes(kFile, 50, 60, phase);
            std::string bytes;
            const bool done = save ? WriteWholeFile(path.c_str(), "new") == WriteResult::Replaced
                                   : ReadWholeFile(path.c_str(), bytes) == ReadResult::Read;
            EXPECT_TRUE(done) << phase;
            EXPECT_LE(sim::SleptMilliseconds(), 60u) << phase;
        }
    }
}

// Each error of the one table of classes, met by every open of a read, every rename of a save's
// move, every copy of a seed: a holder (held; for a move also denied) is waited for, nothing is
// read from where nothing is (absent), anything else ends the call at once.
TEST_F(WholeFileSim, WhatEachErrorClassMakesOfAReadAMoveAndACopy) {
    const std::string seed = "C:\\Seed\\Quorvel.cfg";
    const int waited = kHeldFileAttempts - 1;
    struct Case {
        const char* name;
        std::uint32_t error;
        ReadResult read;
        int readPauses;
        WriteResult save;
        int movePauses;
        int copyPauses;  // the copy is never made
    };
    const Case cases[] = {
        {"FileNotFound", platform::kErrorFileNotFound, ReadResult::Missing, 0, WriteResult::Failed, 0, 0},
        {"InvalidDrive", platform::kErrorInvalidDrive, ReadResult::Missing, 0, WriteResult::Failed, 0, 0},
        {"BadNetName", platform::kErrorBadNetName, ReadResult::Missing, 0, WriteResult::Failed, 0, 0},
        {"SharingViolation", platform::kErrorSharingViolation, ReadResult::Held, waited,
         WriteResult::RewrittenInPlace, waited, waited},
        {"LockViolation", platform::kErrorLockViolation, ReadResult::Held, waited, WriteResult::RewrittenInPlace,
         waited, waited},
        {"AccessDenied", platform::kErrorAccessDenied, ReadResult::Unreadable, 0, WriteResult::RewrittenInPlace,
         waited, 0},
        {"DiskFull", platform::kErrorDiskFull, ReadResult::Unreadable, 0, WriteResult::Failed, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::WriteFile(kFile, "old");
        sim::Fail(sim::Op::CreateFile, c.error, -1);
        std::string bytes;
        std::uint32_t error = 0;
        EXPECT_EQ(ReadWholeFile(WideFromUtf8(kFile).c_str(), bytes, kAnyFileSize, &error), c.read);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(sim::CallCount(sim::Op::Sleep), c.readPauses);

        sim::Reset();
        sim::WriteFile(kFile, "old");
        sim::Fail(sim::Op::RenameFile, c.error, -1);
        EXPECT_EQ(WriteWholeFile(WideFromUtf8(kFile).c_str(), "new"), c.save);
        EXPECT_EQ(sim::ReadFile(kFile), c.save == WriteResult::Failed ? "old" : "new");
        EXPECT_EQ(sim::CallCount(sim::Op::Sleep), c.movePauses);

        sim::Reset();
        sim::WriteFile(seed, "seed");
        sim::MakeFolder("C:\\Data");
        sim::Fail(sim::Op::CopyFile, c.error, -1);
        EXPECT_EQ(CopyToNewFile(WideFromUtf8(seed).c_str(), u"C:\\Data\\Quorvel.cfg"), CopyResult::Failed);
        for (const std::string& path : sim::ListTree()) EXPECT_NE(path.rfind("C:\\Data\\", 0), 0u) << path;
        EXPECT_EQ(sim::CallCount(sim::Op::Sleep), c.copyPauses);
    }
    // A seed held for a moment is copied once its holder lets go.
    sim::Reset();
    sim::WriteFile(seed, "seed");
    sim::MakeFolder("C:\\Data");
    sim::HoldOpenWithoutSharing(seed, waited);
    EXPECT_EQ(CopyToNewFile(WideFromUtf8(seed).c_str(), u"C:\\Data\\Quorvel.cfg"), CopyResult::Copied);
    EXPECT_EQ(sim::ReadFile("C:\\Data\\Quorvel.cfg"), "seed");
}

// Without long-path support no file is made at a path of more than 259 characters, and in a
// folder that denies creating files none is made at all: a save then writes the file itself.
// How many characters the temporary file of the next save adds to its target's name
// (".<pid>.<n>.tmp", n counting the process's saves): learned from a save made now, whose n is
// one less, so that no case depends on how many saves the tests before it made.
std::size_t NextTemporarySuffixLength() {
    const std::string probe = "C:\\Probe\\p";
    sim::MakeFolder("C:\\Probe");
    std::string temporary;
    sim::Before(sim::Op::RenameFile, [&] {
        for (const std::string& path : sim::ListTree()) {
            if (path.starts_with(probe + ".")) temporary = path;
        }
    });
    EXPECT_EQ(WriteWholeFile(WideFromUtf8(probe).c_str(), "probe"), WriteResult::Replaced);
    // "<probe>.<pid>.<n>.tmp"
    const std::size_t last = temporary.rfind('.');
    const std::size_t count = temporary.rfind('.', last - 1) + 1;
    EXPECT_LT(probe.size(), count);
    const unsigned long n = std::stoul(temporary.substr(count, last - count));
    return count - probe.size() + std::to_string(n + 1).size() + temporary.size() - last;
}

TEST_F(WholeFileSim, SaveWhereNoTemporaryFileCanBeMade) {
    const std::string folder = "C:\\Data";
    const auto pathOf = [&](std::size_t length) { return folder + "\\" + std::string(length - folder.size() - 1, 'x'); };
    struct Case {
        const char* name;
        std::size_t length;  // of the path; 0: the folder's "Quorvel.cfg"
        std::size_t temporaryLength;  // of the path its temporary file would have; 0: the length decides
        bool present;
        bool creatingDenied;
        WriteResult result;
    };
    const Case cases[] = {
        {"TemporaryOf259Characters", 0, 259, true, false, WriteResult::Replaced},
        {"TemporaryOf260Characters", 0, 260, true, false, WriteResult::RewrittenInPlace},
        {"TargetOf259Characters", 259, 0, true, false, WriteResult::RewrittenInPlace},
        {"NewTargetOf259Characters", 259, 0, false, false, WriteResult::RewrittenInPlace},
        {"TargetOf260Characters", 260, 0, true, false, WriteResult::Failed},
        {"NewTargetOf260Characters", 260, 0, false, false, WriteResult::Failed},
        {"FolderDeniesCreating", 0, 0, true, true, WriteResult::RewrittenInPlace},
        {"FolderDeniesCreatingTheTarget", 0, 0, false, true, WriteResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        const std::size_t suffix = NextTemporarySuffixLength();
        const std::string path = c.temporaryLength != 0 ? pathOf(c.temporaryLength - suffix)
                                 : c.length != 0        ? pathOf(c.length)
                                                        : folder + "\\Quorvel.cfg";
        sim::MakeFolder(folder);
        if (c.present) sim::WriteFile(path, "old");
        sim::DenyCreatingFiles(folder, c.creatingDenied);
        const std::size_t files = sim::ListTree().size();
        EXPECT_EQ(WriteWholeFile(WideFromUtf8(path).c_str(), "new"), c.result);
        const bool written = c.result != WriteResult::Failed;
        EXPECT_EQ(sim::ReadFile(path), written ? std::optional<std::string>("new")
                                               : (c.present ? std::optional<std::string>("old") : std::nullopt));
        EXPECT_EQ(sim::ListTree().size(), files + (written && !c.present ? 1 : 0));
    }
}

// What a killed writer left is removed by each process's first write to the target; later
// writes of that process leave what appeared since to the next process.
TEST_F(WholeFileSim, EachProcessesFirstWriteRemovesLeftovers) {
    const std::string leftover = kFile + ".7.7.tmp";
    ASSERT_EQ(WriteWholeFile(WideFromUtf8(kFile).c_str(), "first"), WriteResult::Replaced);
    sim::WriteFile(leftover, "torn");
    sim::WriteFile(kFile + ".seeds.7.7.tmp", "another target's");
    ASSERT_EQ(WriteWholeFile(WideFromUtf8(kFile).c_str(), "second"), WriteResult::Replaced);
    EXPECT_TRUE(sim::Exists(leftover));
    sim::Revive();
    ASSERT_EQ(WriteWholeFile(WideFromUtf8(kFile).c_str(), "third"), WriteResult::Replaced);
    EXPECT_FALSE(sim::Exists(leftover));
    EXPECT_TRUE(sim::Exists(kFile + ".seeds.7.7.tmp"));
    EXPECT_EQ(sim::ReadFile(kFile), std::optional<std::string>("third"));
}

// A write that stops part-way (a full disk, an I/O error, a cut that another process's mapping
// refuses) leaves the file as it was, whichever way the content was going in.
TEST_F(WholeFileSim, WriteFailingPartWayLeavesTheFileWhole) {
    const std::string old = "[ulog]\r\nstatus=Disabled\r\n";
    const std::string longer = "[crlog]\r\nstatus=Active\r\n[ulog]\r\nstatus=Active\r\n";
    const std::string shorter = "[a]\r\nk=v\r\n";
    struct Case {
        const char* name;
        bool inPlace;
        std::string bytes;
        std::size_t writtenBeforeTheFailure;
        bool cutRefused;  // every byte goes in, but the cut to length is refused (a mapping)
    };
    const Case cases[] = {
        {"TemporaryFile", false, longer, 9, false},
        {"InPlaceLongerNothingWritten", true, longer, 0, false},
        {"InPlaceLongerPartWay", true, longer, 9, false},
        {"InPlaceLongerBeyondTheOldLength", true, longer, old.size() + 4, false},
        {"InPlaceShorterAllButTheCut", true, shorter, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::WriteFile(kFile, old);
        sim::HoldOpenWithoutDeleteSharing(kFile, c.inPlace);
        const auto tree = sim::ListTree();
        if (c.cutRefused) {
            sim::Fail(sim::Op::SetFileEnd, platform::kErrorUserMappedFile);
        } else {
            sim::FailWriteAfter(c.writtenBeforeTheFailure);
        }
        EXPECT_EQ(WriteWholeFile(WideFromUtf8(kFile).c_str(), c.bytes), WriteResult::Failed);
        EXPECT_EQ(sim::ReadFile(kFile), old);
        EXPECT_EQ(sim::ListTree(), tree);
        // The failure was for that one write.
        EXPECT_NE(WriteWholeFile(WideFromUtf8(kFile).c_str(), c.bytes), WriteResult::Failed);
        EXPECT_EQ(sim::ReadFile(kFile), c.bytes);
    }
    // A new file made at its own path is gone again.
    const std::string path = "C:\\Data\\" + std::string(250, 'x');
    sim::MakeFolder("C:\\Data");
    const auto tree = sim::ListTree();
    sim::FailWriteAfter(3);
    EXPECT_EQ(WriteWholeFile(WideFromUtf8(path).c_str(), longer), WriteResult::Failed);
    EXPECT_EQ(sim::ListTree(), tree);
}

// A process killed at any call of a save leaves the old file or the new one, and its handles
// closed as Windows closes them: its delete-pending temporary file is gone, and one that carried
// no mark at that moment is removed by the next save. A call failing instead leaves the old file
// or the new one as well. So does a rewrite in place (a holder refuses the move), whose file may
// keep old bytes after a control-Z that ends it for every reader.
TEST_F(WholeFileSim, SaveKilledOrFailingAtEveryCall) {
    const std::string folder = "C:\\Users\\user\\AppData\\Roaming";
    const std::string old = "[crlog]\r\nstatus=Disabled\r\n[ulog]\r\nstatus=Hibernate\r\nwakeupdate=2031-Jan-01\r\n";
    const std::string meant = "[ulog]\r\nstatus=Active\r\n";
    const auto readsAs = [](const std::optional<std::string>& content, const std::string& bytes) {
        return content && ReadSettingsText(*content) == ReadSettingsText(bytes);
    };
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "through a temporary file");
        const auto staged = [&] {
            sim::Reset();
            sim::WriteFile(kFile, old);
            sim::HoldOpenWithoutDeleteSharing(kFile, inPlace);
        };
        staged();
        const int before = sim::PrimitiveCallCount();
        ASSERT_EQ(WriteWholeFile(WideFromUtf8(kFile).c_str(), meant),
                  inPlace ? WriteResult::RewrittenInPlace : WriteResult::Replaced);
        ASSERT_EQ(sim::ReadFile(kFile), meant);
        const int calls = sim::PrimitiveCallCount() - before;
        ASSERT_GT(calls, 5);
        for (int call = 1; call <= calls; ++call) {
            SCOPED_TRACE(call);
            for (const bool kill : {true, false}) {
                staged();
                if (kill) {
                    sim::KillAtCall(before + call);
                } else {
                    sim::FailCall(before + call);
                }
                const WriteResult result = WriteWholeFile(WideFromUtf8(kFile).c_str(), meant);
                EXPECT_EQ(sim::Killed(), kill);
                EXPECT_EQ(sim::OpenFileCount(), 0);
                const std::optional<std::string> content = sim::ReadFile(kFile);
                EXPECT_TRUE(readsAs(content, old) || readsAs(content, meant)) << content.value_or("(none)");
                if (!kill) { EXPECT_TRUE(readsAs(content, result == WriteResult::Failed ? old : meant)); }
                sim::Revive();
                ASSERT_NE(WriteWholeFile(WideFromUtf8(kFile).c_str(), "[a]\r\nk=v\r\n"), WriteResult::Failed);
                EXPECT_EQ(sim::ReadFile(kFile), "[a]\r\nk=v\r\n");
                std::vector<std::string> files;
                for (const std::string& path : sim::ListTree()) {
                    if (path.rfind(folder + "\\", 0) == 0) files.push_back(path);
                }
                EXPECT_EQ(files, std::vector<std::string>{kFile});
            }
        }
    }
}

// A copy to a new file keeps the source's last-write time, never replaces a file that another
// program made meanwhile (and says that one is there), goes to the target itself where no
// temporary name fits, and leaves nothing else beside the target.
TEST_F(WholeFileSim, CopyToNewFile) {
    const std::string folder = "C:\\Data";
    const std::string seed = "C:\\Seed\\Quorvel.cfg";
    const auto pathOf = [&](std::size_t length) { return folder + "\\" + std::string(length - folder.size() - 1, 'x'); };
    struct Case {
        const char* name;
        std::string target;
        bool madeMeanwhile;  // by another program, just before the copy
        bool seedPresent;
        CopyResult result;
    };
    const Case cases[] = {
        {"Copied", folder + "\\Quorvel.cfg", false, true, CopyResult::Copied},
        {"TargetMadeMeanwhile", folder + "\\Quorvel.cfg", true, true, CopyResult::Occupied},
        {"TemporaryOf260Characters", pathOf(249), false, true, CopyResult::Copied},
        {"TargetOf260Characters", pathOf(260), false, true, CopyResult::Failed},
        {"NoSeed", folder + "\\Quorvel.cfg", false, false, CopyResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        sim::MakeFolder(folder);
        if (c.seedPresent) sim::WriteFile(seed, "seed");
        const std::uint64_t written = sim::FileTimeOf(1000);
        if (c.seedPresent) sim::SetFileTimes(seed, written, written);
        if (c.madeMeanwhile) sim::Before(sim::Op::CopyFile, [&] { sim::WriteFile(c.target, "other"); });
        EXPECT_EQ(CopyToNewFile(WideFromUtf8(seed).c_str(), WideFromUtf8(c.target).c_str()), c.result);
        const bool copied = c.result == CopyResult::Copied;
        const std::optional<std::string> expected =
            copied ? std::optional<std::string>("seed")
                     : (c.madeMeanwhile ? std::optional<std::string>("other") : std::nullopt);
        EXPECT_EQ(sim::ReadFile(c.target), expected);
        if (copied) { EXPECT_EQ(sim::LastWriteTime(c.target), written); }
        std::vector<std::string> beside;
        for (const std::string& path : sim::ListTree()) {
            if (path.rfind(folder + "\\", 0) == 0) beside.push_back(path);
        }
        EXPECT_EQ(beside, expected ? std::vector<std::string>{c.target} : std::vector<std::string>{});
        EXPECT_EQ(sim::OpenFileCount(), 0);
    }
}

}  // namespace
}  // namespace quorvel::test
