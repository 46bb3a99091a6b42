/*
 * Recovers a process's arguments from that process's own memory. process_command_line opens the
 * process for query and reading, read_command_line follows pointers from its environment block to
 * the command line, and the text is then split and turned into UTF-8 argument by argument. A step
 * that fails on the way yields false with the list left empty.
 */
#include "platform/process_command_line.h"

#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

#include <memory>

namespace platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using ProcessHandle = std::unique_ptr<void, HandleCloser>;

using QueryInformationProcess = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

std::string utf8_of(const wchar_t* text) {
    // Length -1 makes the count include the NUL: "ab" gives 3, and the resize below brings it back
    // to 2.
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size) - 1);
    return out;
}

// The command line as the process itself holds it: its environment block's
// process parameters, read out of its memory. Windows keeps no other copy;
// what the process was started with is exactly this text.
bool read_command_line(HANDLE process, std::wstring& text) {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return false;
    auto query = reinterpret_cast<QueryInformationProcess>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationProcess")));
    if (query == nullptr) return false;

    PROCESS_BASIC_INFORMATION basic = {};
    if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) return false;
    if (basic.PebBaseAddress == nullptr) return false;
    PEB peb = {};
    RTL_USER_PROCESS_PARAMETERS parameters = {};
    // These pointers are addresses in the other process, so each structure is copied here before
    // its fields can be followed.
    if (!::ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr)) return false;
    if (!::ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr)) return false;
    const UNICODE_STRING& line = parameters.CommandLine;
    // An empty text must stop here: CommandLineToArgvW would answer it with the path of the
    // calling program.
    if (line.Buffer == nullptr || line.Length == 0) return false;
    // Length is in bytes, not characters: 10 bytes make 5 wchar_t.
    text.assign(line.Length / sizeof(wchar_t), L'\0');
    return ::ReadProcessMemory(process, line.Buffer, &text[0], line.Length, nullptr) != 0;
}

}  // namespace

bool process_command_line(int pid, std::vector<std::string>& args) {
    args.clear();
    if (pid <= 0) return false;
    ProcessHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid)));
    if (!process) return false;
    std::wstring text;
    if (!read_command_line(process.get(), text)) return false;
    // Split as the C runtime splits it for main's arguments.
    int count = 0;
    // The array and its strings are one allocation, so a single LocalFree releases them after the
    // copies are made.
    LPWSTR* split = ::CommandLineToArgvW(text.c_str(), &count);
    if (split == nullptr) return false;
    for (int i = 0; i < count; ++i) args.push_back(utf8_of(split[i]));
    ::LocalFree(split);
    return !args.empty();
}

int current_process_id() { return static_cast<int>(::GetCurrentProcessId()); }

}  // namespace platform
