// The guard on Windows: the probe runs in a new process started from the
// same program file, which writes its frames to an anonymous pipe as it
// produces them; the caller reads them until that process has gone, and
// ends it at the time limit.
//
// Windows cannot fork, so the new process is told which probe to run: the
// probe's offset in the program image (the same file, so the same code at
// the same offset whatever the image's address), checked to lie in the
// image's code, and its argument in hex, after a switch no user gives. The
// program's entry is wrapped (the linker's --wrap=main): a process started
// with the switch runs the probe once the static objects are built, and
// never reaches main.
//
// The new process belongs to a job that ends it if the task dies, reports
// no fault in a message box, inherits the pipe's write end and nothing
// else, and has no console: what a vendor library prints is discarded. Its
// environment is the task's with the probe's own variables in place.

#include "platform/guarded_probe.h"

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/probe_stream.h"
#include "platform/win32/ansi_text.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const char kProbeSwitch[] = "--taskscope-guarded-probe";

// Exit codes of the probe's process; only their difference from 0 matters.
constexpr UINT kProbeThrew = 2;
constexpr UINT kPipeBroken = 3;
constexpr UINT kFaulted = 4;
constexpr UINT kBadRequest = 5;

// Ends the probe's process at once: no DLL detach routine of a vendor
// library, no exit handler, no flush, as _exit on POSIX.
[[noreturn]] void end_probe_process(UINT code) {
    ::TerminateProcess(::GetCurrentProcess(), code);
    for (;;) ::Sleep(INFINITE);
}

const unsigned char* program_base() { return reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr)); }

// True when `offset` from the program image's base lies in executable code.
bool in_program_code(uintptr_t offset) {
    const unsigned char* base = program_base();
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) continue;
        if (offset >= section->VirtualAddress && offset - section->VirtualAddress < section->Misc.VirtualSize) {
            return true;
        }
    }
    return false;
}

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool bytes_of_hex(const char* text, std::string& bytes) {
    size_t length = std::strlen(text);
    if (length % 2 != 0) return false;
    for (size_t i = 0; i < length; i += 2) {
        int high = hex_digit(text[i]);
        int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// --- The probe's side -------------------------------------------------

class PipeChannel : public ProbeChannel {
public:
    explicit PipeChannel(HANDLE pipe) : pipe_(pipe) {}

    void send(const std::string& frame) override { put(frame_bytes(frame)); }
    // The end mark tells a probe that returned from one that died anywhere.
    void finish() { put(end_mark_bytes()); }

private:
    void put(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
            if (!::WriteFile(pipe_, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
                end_probe_process(kPipeBroken);
            }
            done += written;
        }
    }

    HANDLE pipe_;
};

LONG WINAPI end_on_fault(EXCEPTION_POINTERS*) { end_probe_process(kFaulted); }
void end_on_signal(int) { end_probe_process(kFaulted); }

[[noreturn]] void serve_probe(const char* offset_text, const char* pipe_text, const char* argument_text) {
    // A fault ends the process quietly: no error box waits for a click, no
    // error report is written.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(end_on_fault);
    for (int signal : {SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTERM}) std::signal(signal, end_on_signal);

    char* end = nullptr;
    uintptr_t offset = static_cast<uintptr_t>(std::strtoull(offset_text, &end, 16));
    if (*end != '\0' || !in_program_code(offset)) end_probe_process(kBadRequest);
    HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(pipe_text, &end, 10)));
    if (*end != '\0' || ::GetFileType(pipe) != FILE_TYPE_PIPE) end_probe_process(kBadRequest);
    std::string argument;
    if (!bytes_of_hex(argument_text, argument)) end_probe_process(kBadRequest);

    Probe probe = reinterpret_cast<Probe>(const_cast<unsigned char*>(program_base() + offset));
    PipeChannel channel(pipe);
    try {
        probe(argument, channel);
    } catch (...) {
        end_probe_process(kProbeThrew);
    }
    channel.finish();
    end_probe_process(0);
}

// --- The caller's side ------------------------------------------------

// A handle closed whatever way the caller leaves.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void reset(HANDLE handle = nullptr) {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

std::wstring program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() > 32768) return std::wstring();
        path.resize(path.size() * 2);
    }
}

std::wstring widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The name part of "name=value"; entries such as "=C:=C:\\" keep their
// leading "=" in the name.
std::wstring name_of(const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); }

// The environment block of the probe's process: the task's variables with
// the probe's own in place of any of the same name (names are compared
// without case, as Windows does), sorted by name as the system keeps them.
// Empty when the task's own environment serves.
std::wstring environment_block(const ProbeEnvironment& own) {
    if (own.empty()) return std::wstring();
    std::vector<std::wstring> entries;
    std::vector<std::wstring> own_names;
    for (const auto& variable : own) own_names.push_back(wide_of_ansi(variable.first));
    wchar_t* inherited = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = inherited; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        std::wstring text(entry);
        bool replaced = false;
        for (const std::wstring& name : own_names) replaced = replaced || _wcsicmp(name.c_str(), name_of(text).c_str()) == 0;
        if (!replaced) entries.push_back(text);
    }
    if (inherited != nullptr) ::FreeEnvironmentStringsW(inherited);
    for (size_t i = 0; i < own.size(); ++i) entries.push_back(own_names[i] + L"=" + wide_of_ansi(own[i].second));
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return _wcsicmp(name_of(a).c_str(), name_of(b).c_str()) < 0;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) block += entry + L'\0';
    block += L'\0';
    return block;
}

// The attributes the probe's process starts with: it inherits exactly
// `inherited` and nothing else the task holds open (its output file, its
// sockets), and it is in `job` from its first instruction, so a task that
// dies while starting it leaves nothing behind. Either is left out where
// the system does not know it (the job list came with Windows 10): the pipe
// then goes with whatever else is inheritable, and the job is joined after
// the start.
class StartAttributes {
public:
    StartAttributes(HANDLE* inherited, HANDLE* job) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 2, 0, &size);
        storage_.resize((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));  // aligned for the list's pointers
        auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (size == 0 || !::InitializeProcThreadAttributeList(list, 2, 0, &size)) return;
        initialised_ = true;
        bool any = false;
        if (::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(HANDLE),
                                        nullptr, nullptr)) {
            any = true;
        }
        if (*job != nullptr && ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, job,
                                                           sizeof(HANDLE), nullptr, nullptr)) {
            any = true;
        }
        if (any) list_ = list;
    }
    ~StartAttributes() {
        if (initialised_) {
            ::DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
        }
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    std::vector<uint64_t> storage_;
    bool initialised_ = false;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A job that ends the probe's process if the task dies first, and keeps
// a fault from waiting on an error report. None when the system refuses
// one.
void make_probe_job(Handle& job) {
    job.reset(::CreateJobObjectW(nullptr, nullptr));
    if (job.get() == nullptr) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    std::memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
}

// Puts the suspended process into the job if it did not start there. A
// task inside a job of its own on an old system cannot nest one: the probe
// then runs outside any.
void join_job(Handle& job, HANDLE process) {
    if (job.get() == nullptr) return;
    BOOL inside = FALSE;
    if (::IsProcessInJob(process, job.get(), &inside) && inside) return;
    if (!::AssignProcessToJobObject(job.get(), process)) job.reset();
}

// Closes the job without ending what the probe started and left running,
// as on POSIX.
void leave_job(Handle& job) {
    if (job.get() == nullptr) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    std::memset(&limits, 0, sizeof limits);
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    job.reset();
}

// Reads what the pipe holds now.
void read_available(HANDLE pipe, FrameDecoder& decoder) {
    char buffer[65536];
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
        DWORD got = 0;
        if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) return;
        decoder.take(buffer, got);
    }
}

}  // namespace

ProbeEnd run_guarded_probe(Probe probe, const std::string& argument,
                           const std::function<void(const std::string&)>& receive, milliseconds time_limit,
                           const ProbeEnvironment& environment) {
    uintptr_t offset = reinterpret_cast<uintptr_t>(probe) - reinterpret_cast<uintptr_t>(program_base());
    std::wstring program = program_path();
    if (!in_program_code(offset) || program.empty()) return ProbeEnd::not_run;

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    Handle read_end;
    Handle write_end;
    if (!::CreatePipe(read_end.out(), write_end.out(), &inheritable, 65536)) return ProbeEnd::not_run;
    ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %llx %llu ", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(write_end.get())));
    std::wstring command = L"\"" + program + L"\" " + widened(kProbeSwitch) + widened(numbers) + L"\"" +
                           widened(hex_of(argument)) + L"\"";
    if (command.size() >= 32767) return ProbeEnd::not_run;

    std::wstring block = environment_block(environment);
    Handle job;
    make_probe_job(job);
    HANDLE inherited = write_end.get();
    PROCESS_INFORMATION started;
    std::memset(&started, 0, sizeof started);
    // A system that takes the job list but cannot start the process in
    // the job (one that cannot nest jobs) gets a second try without it.
    bool created = false;
    for (HANDLE in_job : {job.get(), HANDLE(nullptr)}) {
        StartAttributes attributes(&inherited, &in_job);
        STARTUPINFOEXW startup;
        std::memset(&startup, 0, sizeof startup);
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;  // none: nothing to print to
        startup.lpAttributeList = attributes.list();
        DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
        if (startup.lpAttributeList != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
        else startup.StartupInfo.cb = sizeof startup.StartupInfo;
        created = ::CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, flags,
                                   block.empty() ? nullptr : &block[0], nullptr, &startup.StartupInfo, &started);
        if (created || in_job == nullptr) break;
    }
    if (!created) return ProbeEnd::not_run;
    Handle process(started.hProcess);
    Handle thread(started.hThread);
    join_job(job, process.get());
    ::ResumeThread(thread.get());
    thread.reset();
    // The child's copy is the only writer left.
    write_end.reset();

    FrameDecoder decoder(receive);
    const steady_clock::time_point deadline = steady_clock::now() + time_limit;
    bool overran = false;
    // Read until the process is gone, not merely until the pipe closes: a
    // helper process the library started may hold the pipe open.
    for (;;) {
        read_available(read_end.get(), decoder);
        steady_clock::time_point now = steady_clock::now();
        if (now >= deadline) {
            ::TerminateProcess(process.get(), kFaulted);
            // One stuck in a driver call is left behind rather than waited for.
            ::WaitForSingleObject(process.get(), 2000);
            overran = true;
            break;
        }
        DWORD wait = static_cast<DWORD>(
            std::min<int64_t>(20, std::chrono::duration_cast<milliseconds>(deadline - now).count() + 1));
        if (::WaitForSingleObject(process.get(), wait) != WAIT_TIMEOUT) break;
    }
    read_available(read_end.get(), decoder);
    leave_job(job);

    if (decoder.ended()) return ProbeEnd::completed;
    return overran ? ProbeEnd::timed_out : ProbeEnd::faulted;
}

}  // namespace platform

// The program's entry, wrapped: a process started to run a probe does so
// and ends; any other goes on to main.
extern "C" int __real_main(int argc, char** argv);
extern "C" void __main();

extern "C" int __wrap_main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], platform::kProbeSwitch) == 0) {
        __main();  // the static objects, built once whoever asks first
        platform::serve_probe(argv[2], argv[3], argv[4]);
    }
    return __real_main(argc, argv);
}
