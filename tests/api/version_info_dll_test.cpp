// The VERSIONINFO resources of Quorvel.dll and qvctl.exe, read back as Windows tools read them,
// carry the project's version and names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build_config.h"
#include "support/dll_harness.h"

namespace quorvel::test {
namespace {

struct VersionInfo {
    std::vector<char> data;
    std::wstring block;  // \StringFileInfo\<language><code page>
};

VersionInfo ReadVersionInfo(const std::string& path) {
    VersionInfo info;
    const std::wstring wide = Wide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0) return info;
    info.data.resize(size);
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, info.data.data())) {
        info.data.clear();
        return info;
    }
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.data.data(), L"\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translation), &length) &&
        length >= sizeof(Translation)) {
        wchar_t block[64];
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                 translation->codePage);
        info.block = block;
    }
    return info;
}

std::string StringValue(VersionInfo& info, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data.data(), (info.block + name).c_str(),
                        reinterpret_cast<void**>(&value), &length) || value == nullptr)
        return "(none)";
    return Narrow(value);
}

struct FileCase {
    const char* file;
    const char* internalName;
    DWORD fileType;
};

TEST(VersionInfo, ResourcesCarryTheProjectVersion) {
    const std::string version = QUORVEL_VERSION;
    const DWORD high = (QUORVEL_PROJECT_VERSION_MAJOR << 16) | QUORVEL_PROJECT_VERSION_MINOR;
    const DWORD low = QUORVEL_PROJECT_VERSION_PATCH << 16;
    const FileCase cases[] = {
        {"Quorvel.dll", "Quorvel", VFT_DLL},
        {"qvctl.exe", "qvctl", VFT_APP},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.file);
        VersionInfo info = ReadVersionInfo(ProgramFolder() + "\\..\\bin\\" + c.file);
        ASSERT_FALSE(info.data.empty()) << "no version resource";
        ASSERT_FALSE(info.block.empty()) << "no translation";

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data.data(), L"\\", reinterpret_cast<void**>(&fixed),
                                   &length));
        ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileVersionMS, high);
        EXPECT_EQ(fixed->dwFileVersionLS, low);
        EXPECT_EQ(fixed->dwProductVersionMS, high);
        EXPECT_EQ(fixed->dwProductVersionLS, low);
        EXPECT_EQ(fixed->dwFileType, c.fileType);

        // What Explorer's Details tab shows, for the log of the run.
        std::printf("%s:", c.file);
        for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"CompanyName", L"ProductName",
                                    L"FileDescription", L"OriginalFilename", L"InternalName",
                                    L"LegalCopyright"})
            std::printf(" %s=\"%s\"", Narrow(name).c_str(), StringValue(info, name).c_str());
        std::printf("\n");
        EXPECT_EQ(StringValue(info, L"FileVersion"), version);
        EXPECT_EQ(StringValue(info, L"ProductVersion"), version);
        EXPECT_EQ(StringValue(info, L"CompanyName"), "Norvane");
        EXPECT_EQ(StringValue(info, L"ProductName"), "Quorvel");
        EXPECT_EQ(StringValue(info, L"OriginalFilename"), c.file);
        EXPECT_EQ(StringValue(info, L"InternalName"), c.internalName);
        EXPECT_NE(StringValue(info, L"FileDescription"), "(none)");
        EXPECT_NE(StringValue(info, L"LegalCopyright").find("The Quorvel authors"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace quorvel::test
