// qvctl: a console host for Quorvel.dll. It loads the DLL beside this program itself, so that a
// missing or broken DLL is reported in words, with its own exit code.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qvctl/arguments.h"
#include "qvctl/commands.h"

namespace {

std::string Utf8(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size) - 1);
    return text;
}

// The arguments as UTF-16 and then UTF-8, so that kinds outside the ANSI code page survive.
std::vector<std::string> CommandLineWords() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    if (words == nullptr) return out;
    for (int i = 1; i < count; ++i) out.push_back(Utf8(words[i]));
    LocalFree(words);
    return out;
}

std::wstring Wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// A console gets UTF-16, whole lines at a time: bytes of UTF-8 handed to it one by one come out
// as replacement characters. Pipes and files get the UTF-8 bytes as they are.
void Print(DWORD handleId, std::FILE* stream, std::string line) {
    if (line.empty() || line.back() != '\n') line += '\n';
    HANDLE handle = GetStdHandle(handleId);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Wide(line);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

int main() {
    using namespace quorvel::qvctl;
    // Plain line feeds, so that scripts on the Wine side capture no carriage returns.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    const ParsedArguments parsed = ParseArguments(CommandLineWords());
    // check reads a file with the library code built into qvctl: the DLL has nothing to add.
    const bool needsLibrary =
        parsed.ok && parsed.arguments.command != Command::Help && parsed.arguments.command != Command::Check;
    const Library library = needsLibrary ? LoadLibraryBeside() : Library{};
    const Notify notify = [](const std::string& line) { Print(STD_ERROR_HANDLE, stderr, line); };
    const Report report = parsed.ok ? RunCommand(parsed.arguments, library, notify) : UsageReport(parsed.error);
    if (parsed.arguments.json) {
        Print(STD_OUTPUT_HANDLE, stdout, report.json);
    } else {
        for (const std::string& line : report.lines) Print(STD_OUTPUT_HANDLE, stdout, line);
        for (const std::string& line : report.errors) Print(STD_ERROR_HANDLE, stderr, line);
    }
    return report.result;
}
