// The native name rule over whole paths: root names, separators and each element rule.
#include <gtest/gtest.h>

#include <string>

#include "util/file_system.h"

namespace quorvel {
namespace {

struct PathCase {
    const char* name;
    std::string path;
    bool valid;
};

const PathCase kPathCases[] = {
    {"Empty", "", true},
    {"DriveBackslashes", "C:\\Users\\me\\AppData\\Roaming", true},
    {"DriveForwardSlashes", "C:/Users/me/AppData", true},
    {"DriveMixedSeparators", "C:\\Users/me\\AppData/Roaming", true},
    {"DriveAlone", "C:", true},
    {"DriveRoot", "C:\\", true},
    {"DriveRelative", "C:name", true},
    {"DriveRelativeWithFolders", "C:name\\file.txt", true},
    {"Relative", "folder\\file.txt", true},
    {"RootedWithoutDrive", "\\folder\\file.txt", true},
    {"UncHostNotChecked", "\\\\host<|>\\share\\file.txt", true},
    {"UncHostOnly", "\\\\host", true},
    {"UncElementChecked", "\\\\host\\sha|re", false},
    {"UncDoubledAfterHost", "\\\\host\\\\share", false},
    {"DeviceNameNotChecked", "prn:", true},
    {"PrefixedDriveNotChecked", "\\\\?\\C:\\a\\b", true},
    {"PrefixedUncHostNotChecked", "\\\\?\\UNC\\host<|>\\share\\file.txt", true},
    {"PrefixedUncElementChecked", "\\\\?\\UNC\\host\\sha|re", false},
    {"DevicePrefixedPipe", "\\\\.\\pipe\\name", true},
    {"DevicePrefixForwardSlashes", "//./pipe/name", true},
    {"DoubledAfterDevicePrefix", "\\\\./\\.", false},
    {"DoubledAfterVerbatimPrefix", "\\\\?\\\\a", false},
    {"ForwardSlashAfterVerbatimPrefix", "\\\\?\\C:\\a/b", false},
    {"ForwardSlashPrefixIsNotVerbatim", "//?/C:/a/b", true},
    {"TrailingSeparator", "C:\\Users\\me\\", true},
    {"TrailingForwardSlash", "C:\\Users\\me/", true},
    {"DoubledSeparator", "C:\\Users\\\\me", false},
    {"DoubledAfterDrive", "C:\\\\Users", false},
    {"DoubledAtTheEnd", "C:\\Users\\\\", false},
    {"DotAndDotDot", "C:\\a\\.\\..\\b", true},
    {"DotAtTheEnd", "C:\\a\\.", true},
    {"ThreeDots", "C:\\a\\...\\b", false},
    {"TrailingPeriod", "C:\\a\\name.\\b", false},
    {"TrailingPeriodLast", "C:\\a\\name.", false},
    {"TrailingSpace", "C:\\a\\name \\b", false},
    {"LeadingSpaceAndInnerPeriod", "C:\\ a.b c", true},
    {"ColonInElement", "C:\\a\\b:c", false},
    {"ColonAloneIsNotARoot", ":", false},
    {"LessThan", "C:\\a<b", false},
    {"GreaterThan", "C:\\a>b", false},
    {"Quote", "C:\\a\"b", false},
    {"Pipe", "C:\\a|b", false},
    {"StarAndQuestionMarkPass", "C:\\a*b?c", true},
    {"Nul", std::string("C:\\a\0b", 6), false},
    {"Tab", "C:\\a\tb", false},
    {"Control1F", "C:\\a\x1F" "b", false},
    {"Delete7FPasses", "C:\\a\x7F" "b", true},
    {"AccentedUtf8", "C:\\Users\\Ren\xC3\xA9\\AppData", true},
    {"CjkUtf8", "C:\\\xE6\x97\xA5\xE6\x9C\xAC", true},
    {"StrayHighBytes", "C:\\\xFF\x80\xC3", true},
    {"FirstBadElementEndsIt", "a\\b|\\c", false},
};

TEST(ValidateNativePath, Table) {
    for (const PathCase& c : kPathCases) {
        EXPECT_EQ(ValidateNativePath(c.path), c.valid) << c.name;
    }
}

// Every one of the 39 forbidden characters fails in any element, and no other byte does.
TEST(ValidateNativePath, EachForbiddenCharacter) {
    const std::string forbidden = "<>:\"|";
    for (int byte = 1; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (c == '/' || c == '\\' || c == ' ' || c == '.') continue;  // separators and end rules
        const bool bad = byte < 0x20 || forbidden.find(c) != std::string::npos;
        EXPECT_EQ(ValidateNativePath(std::string("C:\\x") + c + "y\\z"), !bad) << "byte " << byte;
    }
}

}  // namespace
}  // namespace quorvel
