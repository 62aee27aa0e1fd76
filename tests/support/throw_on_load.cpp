// Built into a test copy of Quorvel.dll, linked from the shipped DLL's objects as that is: every
// load throws an exception inside the DLL and catches it again, which has the C++ runtime take its
// emulated thread-local storage (and, on 32-bit, its table of registered frames) in use. The
// load-cycle test checks that the DLL still gives all of it back at every unload.
#include <stdexcept>

namespace {

struct ThrowsOnLoad {
    ThrowsOnLoad() {
        try {
            throw std::runtime_error("thrown while the DLL loads");
        } catch (const std::runtime_error&) {
            caught = true;
        }
    }
    volatile bool caught = false;
};

ThrowsOnLoad throwsOnLoad;

}  // namespace
