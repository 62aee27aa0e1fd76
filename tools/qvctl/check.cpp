#include "qvctl/check.h"

#include "diagnosis/diagnosis.h"
#include "qvctl/json.h"
#include "qvctl/library.h"
#include "qvctl/result_names.h"
#include "qvctl/settings_words.h"

namespace quorvel::qvctl {

namespace {

// Why a file can't be read as the settings file, as the user's file would be refused.
std::string Unreadable(const diagnosis::SettingsFileCheck& check) {
    switch (check.read) {
        case ReadResult::TooLarge: return "larger than " + std::to_string(kLargestSettingsFile) + " bytes, the most a settings file may hold";
        case ReadResult::Held: return "another program holds it";
        case ReadResult::Unreadable: return "it can't be opened or read (a folder, or access is denied)";
        case ReadResult::Missing:
        case ReadResult::Read: break;
    }
    return "its text can't be read as this format (see the findings)";
}

}  // namespace

Report Check(const std::string& file) {
    const std::wstring full = FullPathOf(file);
    const Path path(WideString(full.begin(), full.end()));
    const diagnosis::SettingsFileCheck check = diagnosis::CheckSettingsFile(path);
    const std::string shown = path.Utf8();
    // A file of NUL bytes only is there, but counts as none: the user's would be made anew.
    const bool nulBytesOnly = check.text.nulBytesOnly;
    if (check.loaded == LoadOutcome::Missing && !nulBytesOnly) {
        return UsageReport("check " + shown + ": no file there: name the file to check");
    }

    Report report;
    const bool readable = check.loaded == LoadOutcome::Loaded;
    report.result = readable || nulBytesOnly ? Success : SettingsFileUnavailable;
    report.lines.push_back("file: " + shown);
    if (nulBytesOnly) {
        report.lines.push_back("no settings text: " + std::to_string(check.size) + " NUL bytes only");
    } else {
        report.lines.push_back(readable ? "readable: " + std::to_string(check.size) + " bytes, " + std::to_string(check.text.lines) + " lines"
                                        : "unreadable: " + Unreadable(check) +
                                              "; as the user's file, GetStatus and SetStatus would return 5 and never save over it");
    }
    Json findings = Json::array();
    AddTextFindings(check.text, report.lines, findings);
    Json kinds = Json::array();
    AddKinds(check.kinds, report.lines, kinds);
    report.lines.push_back(readable       ? "verdict: 0 (reads as the settings file)"
                           : nulBytesOnly ? "verdict: 0 (counts as no file: as the user's file, the next call makes it anew)"
                                          : "verdict: " + Describe(report.result) + ": " + NameOf(report.result).meaning);

    Json json = {{"command", "check"}, {"result", report.result}};
    if (report.result != Success) {
        json["error"] = NameOf(report.result).name;
        json["meaning"] = NameOf(report.result).meaning;
    }
    json["path"] = shown;
    json["readable"] = readable;
    json["unreadable"] = readable || nulBytesOnly ? Json(nullptr) : Json(Unreadable(check));
    json["size"] = check.read == ReadResult::TooLarge ? Json(nullptr) : Json(check.size);
    json["lines"] = check.text.lines;
    json["findings"] = findings;
    json["kinds"] = kinds;
    report.json = Dump(json);
    return report;
}

}  // namespace quorvel::qvctl
