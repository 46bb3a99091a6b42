#include "platform/dynamic_library.h"

#include <windows.h>

namespace platform {

DynamicLibrary DynamicLibrary::load(const std::vector<std::string>& names) {
    // No message box from the loader (a bad image, a missing dependency):
    // nobody may be there to close it.
    DWORD previous_mode = 0;
    BOOL quiet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
    HMODULE handle = nullptr;
    for (std::string name : names) {
        // The loader wants backslashes in a path; the task writes paths with "/".
        for (char& c : name) {
            if (c == '/') c = '\\';
        }
        handle = ::LoadLibraryA(name.c_str());
        if (handle != nullptr) break;
    }
    if (quiet) ::SetThreadErrorMode(previous_mode, nullptr);
    return DynamicLibrary(handle);
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    FARPROC entry = ::GetProcAddress(static_cast<HMODULE>(handle_), name);
    return reinterpret_cast<void*>(entry);
}

}  // namespace platform
