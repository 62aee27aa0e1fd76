// The path value: its parent, its last name, a join, the file beside an executable, what a UTF-8
// text makes of it, and the native name rules it is checked against.
#include "util/path.h"

#include <gtest/gtest.h>

#include <string>

#include "util/file_system.h"

namespace quorvel {
namespace {

TEST(Path, ParentKeepsTheSeparatorOfARoot) {
    struct Case {
        const char16_t* path;
        const char16_t* parent;
    };
    const Case cases[] = {
        {u"C:\\Program Files\\Host\\Quorvel.cfg", u"C:\\Program Files\\Host"},
        // "C:" alone would name the current folder on drive C.
        {u"C:\\Quorvel.cfg", u"C:\\"},
        {u"\\\\host\\share\\Quorvel.cfg", u"\\\\host\\share\\"},
        {u"\\\\host\\share\\apps\\Quorvel.cfg", u"\\\\host\\share\\apps"},
        {u"\\\\?\\C:\\Quorvel.cfg", u"\\\\?\\C:\\"},
        {u"\\\\?\\C:\\Host\\Quorvel.cfg", u"\\\\?\\C:\\Host"},
        {u"\\\\?\\UNC\\host\\share\\Quorvel.cfg", u"\\\\?\\UNC\\host\\share\\"},
        {u"\\\\?\\UNC\\host\\share\\apps\\Quorvel.cfg", u"\\\\?\\UNC\\host\\share\\apps"},
        {u"\\Quorvel.cfg", u"\\"},
        {u"C:/Tools/Host/host.exe", u"C:/Tools/Host"},  // "/" separates as "\" does
        {u"C:\\Tools/host.exe", u"C:\\Tools"},
        {u"C:/host.exe", u"C:/"},
        {u"Quorvel.cfg", u"Quorvel.cfg"},  // no separator: the path is its own parent
    };
    for (const Case& c : cases) {
        const Path path(c.path);
        EXPECT_EQ(path.Parent().Wide(), c.parent) << path.Utf8();
    }
}

TEST(Path, NameJoinAndBesideTheExecutable) {
    EXPECT_EQ(Path(u"C:\\Users\\Ana\\Quorvel.cfg").Name(), u"Quorvel.cfg");
    EXPECT_EQ(Path(u"C:/Users/Ana/Quorvel.cfg").Name(), u"Quorvel.cfg");
    EXPECT_EQ(Path(u"Quorvel.cfg").Name(), u"Quorvel.cfg");
    EXPECT_EQ(Path(u"C:\\Logs").Join(u"a.log").Wide(), u"C:\\Logs\\a.log");
    EXPECT_EQ(Path(u"C:\\").Join(u"a.log").Wide(), u"C:\\a.log");  // no second separator
    EXPECT_EQ(Path(u"C:/Logs/").Join(u"a.log").Wide(), u"C:/Logs/a.log");
    EXPECT_EQ(BesideExecutable(Path(u"C:\\Program Files\\Host\\host.exe"), u"Quorvel.exe").Wide(),
              u"C:\\Program Files\\Host\\Quorvel.exe");
    EXPECT_EQ(BesideExecutable(Path(u"C:\\host.exe"), u"Quorvel.cfg").Wide(), u"C:\\Quorvel.cfg");
}

// A text that names no file never reaches a wide call as some other name.
TEST(Path, FromUtf8RefusesWhatNamesNoFile) {
    const Path named = Path::FromUtf8("C:\\Users\\Ren\xC3\xA9\\caf\xC3\xA9.txt");
    EXPECT_FALSE(named.Broken());
    EXPECT_TRUE(named.Valid());
    EXPECT_EQ(named.Wide(), u"C:\\Users\\Ren\u00E9\\caf\u00E9.txt");
    EXPECT_EQ(named.Utf8(), "C:\\Users\\Ren\xC3\xA9\\caf\xC3\xA9.txt");
    EXPECT_EQ(named.c_str()[named.Length()], u'\0');

    EXPECT_TRUE(Path::FromUtf8("").Empty());
    EXPECT_TRUE(Path().Valid());
    for (const Path& broken : {Path::FromUtf8(std::string("C:\\a.cfg\0C:\\b.cfg", 17)),
                               Path(std::u16string(u"C:\\a.cfg\0C:\\b.cfg", 17))}) {
        EXPECT_TRUE(broken.Broken());
        EXPECT_FALSE(broken.Empty());
        EXPECT_FALSE(broken.Valid());
        EXPECT_EQ(broken.Wide(), u"");
        EXPECT_TRUE(broken.Join(u"x").Broken());
        EXPECT_EQ(PathExists(broken), PathState::InvalidPath);
    }
}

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

// The native name rule over whole paths: root names, separators and each element rule.
TEST(Path, ValidByTheNativeNameRules) {
    for (const PathCase& c : kPathCases) {
        EXPECT_EQ(Path::FromUtf8(c.path).Valid(), c.valid) << c.name;
    }
}

// Every one of the 39 forbidden characters fails in any element, and no other code unit does.
TEST(Path, ValidWithoutEachForbiddenCharacter) {
    const std::u16string forbidden = u"<>:\"|";
    for (char16_t c = 1; c < 256; ++c) {
        if (c == u'/' || c == u'\\' || c == u' ' || c == u'.') continue;  // separators and end rules
        const bool bad = c < 0x20 || forbidden.find(c) != std::u16string::npos;
        EXPECT_EQ(Path(u"C:\\x" + std::u16string(1, c) + u"y\\z").Valid(), !bad) << "code unit " << int(c);
    }
}

}  // namespace
}  // namespace quorvel
