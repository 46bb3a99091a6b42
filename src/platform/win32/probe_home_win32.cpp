#include "platform/probe_home.h"

#include <windows.h>

#include "platform/win32/ansi_text.h"
#include "platform/working_directory.h"

namespace platform {
namespace {

// Depth first; a junction or link the probe made to a folder elsewhere
// goes, never what it points at.
void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring entry = path + L"\\" + name;
            ::SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);  // read-only files too
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                ::DeleteFileW(entry.c_str());
            } else {
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) remove_tree(entry);
                ::RemoveDirectoryW(entry.c_str());
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
}

}  // namespace

ProbeHome::ProbeHome(const std::string& name) {
    const std::string slot = working_directory();
    if (slot.empty()) return;
    const std::string path = slot + "\\" + name;
    remove_tree(wide_of_ansi(path));
    if (!::CreateDirectoryW(wide_of_ansi(path).c_str(), nullptr)) return;
    ::CreateDirectoryW(wide_of_ansi(path + "\\Temp").c_str(), nullptr);  // TEMP must exist to be used
    path_ = path;
}

ProbeHome::~ProbeHome() {
    if (!path_.empty()) remove_tree(wide_of_ansi(path_));
}

ProbeEnvironment ProbeHome::variables() const {
    if (path_.empty()) return {};
    return {
        {"USERPROFILE", path_},
        {"HOME", path_},  // runtimes built with POSIX layers read it
        {"APPDATA", path_ + "\\AppData\\Roaming"},
        {"LOCALAPPDATA", path_ + "\\AppData\\Local"},
        {"TEMP", path_ + "\\Temp"},
        {"TMP", path_ + "\\Temp"},
    };
}

}  // namespace platform
