// The path value: its parent, its last name, a join, the file beside an executable, and what a
// UTF-8 text makes of it.
#include "util/path.h"

#include <gtest/gtest.h>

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

// Validation of the wide form answers as that of its UTF-8 text.
TEST(Path, ValidAsItsUtf8Text) {
    const char* texts[] = {"C:\\Users\\Ana\\Quorvel.cfg", "C:\\Users\\Ana\\Quorvel.cfg.", "C:\\a\\\\b",
                           "C:\\a <b", "\\\\host\\share\\x", "C:\\Ren\xC3\xA9 \\x", "prn:", "C:\\a\\..\\b", ""};
    for (const char* text : texts) {
        EXPECT_EQ(Path::FromUtf8(text).Valid(), ValidateNativePath(std::string_view(text))) << text;
    }
}

}  // namespace
}  // namespace quorvel
