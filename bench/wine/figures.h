// What a measured host measured, by name: every turn's value of each figure. The child process
// hands its figures to the parent in a file of "name<TAB>value" lines (a line "#<TAB>text" is a
// note for the parent to print).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quorvel::bench {

class Figures {
public:
    void Add(const std::string& name, double value);
    void Note(const std::string& text);
    bool WriteTo(const std::wstring& path) const;
    // Adds the figures and notes of the file to these.
    bool ReadFrom(const std::wstring& path);

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // The median of every value of `name` (0 without one), and the least and most of them.
    double Median(const std::string& name) const;
    double Least(const std::string& name) const;
    double Most(const std::string& name) const;
    int Count(const std::string& name) const;
    const std::vector<std::string>& Names() const { return order_; }
    const std::vector<std::string>& Notes() const { return notes_; }

private:
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> values_;
    std::vector<std::string> notes_;
};

}  // namespace quorvel::bench
