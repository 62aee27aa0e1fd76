// Load and Save of settings files of 1,000 to 100,000 key lines, beside the I/O floors and two
// other INI readers doing the same work in the same run. Natively the platform layer is the
// simulated Windows, so the real file I/O here is done with POSIX calls around the byte-level
// reader and writer, as WriteWholeFile does it on Windows: a temporary file, then a rename.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <ini.h>
#include <sys/stat.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <string>

#include "settings/settings_file.h"
#include "util/text.h"

namespace {

// Every operator new of the program counted: how many calls, and the bytes in use at most.
struct HeapCount {
    std::size_t allocations = 0;
    std::size_t live = 0;
    std::size_t peak = 0;
};
HeapCount heapCount;

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    ++heapCount.allocations;
    heapCount.live += ::malloc_usable_size(block);
    heapCount.peak = std::max(heapCount.peak, heapCount.live);
    return block;
}
void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    heapCount.live -= ::malloc_usable_size(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

using quorvel::SettingsStore;

const int kSizes[] = {1000, 10000, 100000};

std::filesystem::path& Scratch() {
    static std::filesystem::path folder;
    return folder;
}

std::string FilePath(const char* kind, int lines) {
    return (Scratch() / (std::string(kind) + std::to_string(lines) + ".cfg")).string();
}

// About 100 keys a section in scrambled order, a comment every 10 keys, every 7th key line
// indented with blanks around "=", CR LF throughout.
std::string GenerateFile(int lines) {
    std::string text = "# generated settings\r\n";
    for (int i = 0; i < lines; ++i) {
        if (i % 100 == 0) text += "[Section" + std::to_string(i / 100) + "]\r\n";
        if (i % 10 == 0) text += "# about the next keys\r\n";
        const unsigned scrambled = (static_cast<unsigned>(i) * 2654435761u) >> 12;
        const std::string key = "Key" + std::to_string(scrambled);
        const std::string value = "value " + std::to_string(i) + " of the generated file";
        text += (i % 7 == 0) ? "  " + key + " = " + value + " \r\n" : key + "=" + value + "\r\n";
    }
    return text;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat info {};
    ::fstat(fd, &info);
    bytes.resize(static_cast<std::size_t>(info.st_size));
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    return got == static_cast<ssize_t>(bytes.size());
}

bool WriteViaTemporary(const std::string& path, const char* data, std::size_t size) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

void Require(bool ok, benchmark::State& state) {
    if (!ok) state.SkipWithError("file I/O failed");
}

void ReadFloor(benchmark::State& state) {
    const std::string path = FilePath("in", static_cast<int>(state.range(0)));
    std::string bytes;
    for (auto _ : state) {
        Require(ReadWhole(path, bytes), state);
        benchmark::DoNotOptimize(bytes.data());
    }
}

void LoadQuorvel(const std::string& path, benchmark::State& state) {
    std::string bytes;
    SettingsStore store;
    for (auto _ : state) {
        Require(ReadWhole(path, bytes), state);
        quorvel::ParseSettingsText(store, bytes);
        // What a Load is for: a lookup.
        benchmark::DoNotOptimize(store.GetValue("section7", "key1"));
    }
}

void Load(benchmark::State& state) {
    LoadQuorvel(FilePath("in", static_cast<int>(state.range(0))), state);
}

// A file as Save leaves it: already in the store's order.
void LoadSaved(benchmark::State& state) {
    LoadQuorvel(FilePath("saved", static_cast<int>(state.range(0))), state);
}

int InihEntry(void* user, const char* section, const char* name, const char* value) {
    std::string composite = quorvel::Lowercase(section);
    composite += '/';
    quorvel::AppendLowercase(composite, name);
    (*static_cast<std::map<std::string, std::string>*>(user))[std::move(composite)] = value;
    return 1;
}

void LoadInih(benchmark::State& state) {
    const std::string path = FilePath("in", static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::map<std::string, std::string> entries;
        Require(ini_parse(path.c_str(), InihEntry, &entries) == 0, state);
        benchmark::DoNotOptimize(entries.size());
    }
}

GKeyFile* LoadKeyFile(const std::string& path) {
    GKeyFile* file = g_key_file_new();
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        g_key_file_free(file);
        return nullptr;
    }
    return file;
}

void LoadGKeyFile(benchmark::State& state) {
    const std::string path = FilePath("in", static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GKeyFile* file = LoadKeyFile(path);
        Require(file != nullptr, state);
        if (file != nullptr) g_key_file_free(file);
    }
}

void WriteFloor(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    std::string bytes;
    ReadWhole(FilePath("saved", lines), bytes);
    const std::string path = FilePath("out", lines);
    for (auto _ : state) Require(WriteViaTemporary(path, bytes.data(), bytes.size()), state);
}

void Save(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    std::string bytes;
    ReadWhole(FilePath("in", lines), bytes);
    SettingsStore store;
    quorvel::ParseSettingsText(store, bytes);
    const std::string path = FilePath("out", lines);
    for (auto _ : state) {
        const std::string text = quorvel::FormatSettingsText(store);
        Require(WriteViaTemporary(path, text.data(), text.size()), state);
    }
}

// GLib's own g_file_set_contents may fsync; the same temporary-and-rename write keeps the
// comparison about formatting.
void SaveGKeyFile(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    GKeyFile* file = LoadKeyFile(FilePath("in", lines));
    if (file == nullptr) {
        state.SkipWithError("GKeyFile could not load the file");
        return;
    }
    const std::string path = FilePath("out", lines);
    for (auto _ : state) {
        gsize size = 0;
        gchar* text = g_key_file_to_data(file, &size, nullptr);
        Require(WriteViaTemporary(path, text, size), state);
        g_free(text);
    }
    g_key_file_free(file);
}

// The reader's check of the text, on the largest file it takes: ordinary lines, and lines of
// blanks ended by CR alone (a file of empty lines from a CR-only editor), which must cost no more
// than a few times as much: each CR among blanks is looked at once, not once per line around it.
std::string LargestText(bool blankCrLines) {
    if (blankCrLines) return std::string(quorvel::kLargestSettingsFile, '\r');
    std::string text;
    while (text.size() + 16 <= quorvel::kLargestSettingsFile) text += "key=value123\r\n";
    return text;
}

void CheckText(benchmark::State& state) {
    const std::string text = LargestText(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(quorvel::FindTextProblem(text));
}

void Sizes(benchmark::internal::Benchmark* bench) {
    for (int lines : kSizes) bench->Arg(lines);
    bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(ReadFloor)->Apply(Sizes);
BENCHMARK(Load)->Apply(Sizes);
BENCHMARK(LoadSaved)->Apply(Sizes);
BENCHMARK(LoadInih)->Apply(Sizes);
BENCHMARK(LoadGKeyFile)->Apply(Sizes);
BENCHMARK(WriteFloor)->Apply(Sizes);
BENCHMARK(Save)->Apply(Sizes);
BENCHMARK(SaveGKeyFile)->Apply(Sizes);
BENCHMARK(CheckText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration (the median when repeated) so the ratios can be
// printed side by side at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.str())) {
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            } else if (median) {
                medians_.insert(run.run_name.str());
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const char* name, int lines) const {
        const auto found = times_.find(std::string(name) + "/" + std::to_string(lines));
        return found == times_.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

// One Load of the file, from the read into a new buffer to the filled store: its operator new
// calls, and the most heap it held at once beside the file's size.
struct LoadHeap {
    double allocations = 0;
    double peakPerFileByte = 0;
};
LoadHeap MeasureLoadHeap(int lines) {
    const std::string path = FilePath("in", lines);
    const HeapCount before = heapCount;
    heapCount.peak = heapCount.live;
    std::size_t fileSize = 0;
    {
        std::string bytes;
        SettingsStore store;
        if (!ReadWhole(path, bytes)) return {};
        fileSize = bytes.size();
        quorvel::ParseSettingsText(store, bytes);
        benchmark::DoNotOptimize(store.GetValue("section7", "key1"));
    }
    const LoadHeap measured{static_cast<double>(heapCount.allocations - before.allocations),
                            static_cast<double>(heapCount.peak - before.live) / static_cast<double>(fileSize)};
    heapCount.peak = std::max(heapCount.peak, before.peak);
    return measured;
}

void PrintRatios(const RatioReporter& reporter) {
    // Before the table, which must stay the output's last block.
    const double ordinary = reporter.Time("CheckText", 0);
    std::printf("\ntext check of 1 MiB, blank CR-only lines / ordinary lines: %.2f\n",
                ordinary > 0 ? reporter.Time("CheckText", 1) / ordinary : 0.0);
    std::printf("\n%8s %12s %12s %12s %12s %12s %12s %12s %12s\n", "lines", "Load/read", "Load/inih",
                "Load/GKey", "Saved/GKey", "Save/write", "Save/GKey", "Load-allocs", "Load-heap/file");
    for (int lines : kSizes) {
        auto ratio = [&](const char* a, const char* b) {
            const double denominator = reporter.Time(b, lines);
            return denominator > 0 ? reporter.Time(a, lines) / denominator : 0.0;
        };
        const LoadHeap heap = MeasureLoadHeap(lines);
        std::printf("%8d %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.0f %12.2f\n", lines,
                    ratio("Load", "ReadFloor"), ratio("Load", "LoadInih"),
                    ratio("Load", "LoadGKeyFile"), ratio("LoadSaved", "LoadGKeyFile"),
                    ratio("Save", "WriteFloor"), ratio("Save", "SaveGKeyFile"), heap.allocations,
                    heap.peakPerFileByte);
    }
}

bool PrepareFiles() {
    char pattern[] = "/tmp/quorvel-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return false;
    Scratch() = pattern;
    for (int lines : kSizes) {
        const std::string text = GenerateFile(lines);
        SettingsStore store;
        quorvel::ParseSettingsText(store, text);
        const std::string saved = quorvel::FormatSettingsText(store);
        if (!WriteViaTemporary(FilePath("in", lines), text.data(), text.size()) ||
            !WriteViaTemporary(FilePath("saved", lines), saved.data(), saved.size())) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!PrepareFiles()) {
        std::fprintf(stderr, "could not write the generated files\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    std::filesystem::remove_all(Scratch());
    benchmark::Shutdown();
    return 0;
}
