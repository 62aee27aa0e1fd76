#include "figures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quorvel::bench {

void Figures::Add(const std::string& name, double value) {
    auto& list = values_[name];
    if (list.empty()) order_.push_back(name);
    list.push_back(value);
}

void Figures::Note(const std::string& text) {
    notes_.push_back(text);
}

bool Figures::WriteTo(const std::wstring& path) const {
    std::FILE* file = ::_wfopen(path.c_str(), L"wb");
    if (file == nullptr) return false;
    for (const std::string& name : order_) {
        for (const double value : values_.at(name)) std::fprintf(file, "%s\t%.17g\n", name.c_str(), value);
    }
    for (const std::string& note : notes_) std::fprintf(file, "#\t%s\n", note.c_str());
    return std::fclose(file) == 0;
}

bool Figures::ReadFrom(const std::wstring& path) {
    std::FILE* file = ::_wfopen(path.c_str(), L"rb");
    if (file == nullptr) return false;
    char line[1024];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const std::size_t tab = text.find('\t');
        if (tab == std::string::npos) continue;
        const std::string name = text.substr(0, tab);
        if (name == "#") {
            Note(text.substr(tab + 1));
        } else {
            Add(name, std::strtod(text.c_str() + tab + 1, nullptr));
        }
    }
    std::fclose(file);
    return true;
}

double Figures::Median(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end() || found->second.empty()) return 0;
    std::vector<double> sorted = found->second;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

double Figures::Least(const std::string& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? 0 : *std::min_element(found->second.begin(), found->second.end());
}

double Figures::Most(const std::string& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? 0 : *std::max_element(found->second.begin(), found->second.end());
}

int Figures::Count(const std::string& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? 0 : static_cast<int>(found->second.size());
}

}  // namespace quorvel::bench
