#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

DynamicLibrary DynamicLibrary::load(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // RTLD_LOCAL: a vendor runtime's symbols must not resolve anyone else's.
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) return DynamicLibrary(handle);
    }
    return DynamicLibrary();
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return ::dlsym(handle_, name);
}

}  // namespace platform
