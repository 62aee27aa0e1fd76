// A guarded program whose runtime reaches functions through section-relative pointers (the
// standard exceptions' vtables), linked without the guard link's second pass: what lld's table
// leaves out, which guard_targets_check.py must find.
#include <cstdio>
#include <stdexcept>

int main(int argc, char**) {
    try {
        if (argc > 1) {
            throw std::runtime_error("probe");
        }
    } catch (const std::exception& error) {
        std::puts(error.what());
    }
    return 0;
}
