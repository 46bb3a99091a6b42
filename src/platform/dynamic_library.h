// Shared libraries loaded by name at run time through the system's normal
// search (LD_LIBRARY_PATH first; on Windows the program's own directory
// first), so tests can put substitutes ahead.
// A library once loaded stays loaded for the rest of the process: handles
// are plain values and nothing is ever unloaded.
#pragma once

#include <string>
#include <vector>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;

    // The first of `names` that loads, tried in order (versioned soname
    // first); an empty handle when none does.
    static DynamicLibrary load(const std::vector<std::string>& names);

    explicit operator bool() const { return handle_ != nullptr; }

    // The entry point `name`, typed as the prototype F (use decltype of a
    // declared prototype); null when the library lacks it.
    template <class F>
    F* function(const char* name) const {
        return reinterpret_cast<F*>(symbol(name));
    }
    void* symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace platform
