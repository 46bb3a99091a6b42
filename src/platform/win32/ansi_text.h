// The task's texts on Windows are in the ANSI code page, as the system's
// "A" calls give them (the working directory among them); the "W" calls
// take them widened.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

inline std::wstring wide_of_ansi(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

}  // namespace platform
