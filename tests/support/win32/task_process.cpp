#include "support/task_process.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// One command-line word as the C runtime splits them again: quoted, with
// backslashes before a quote doubled.
std::string quoted(const std::string& word) {
    std::string text = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

// What failed, with the system's error code and its text.
std::string system_error(const char* what, DWORD code) {
    char text[256] = "";
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                     nullptr);
    std::string message = std::string(what) + ": error " + std::to_string(code) + " " + text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

// The last lines of a task's log, where a process that failed to start
// may have said why.
std::string log_tail(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    constexpr size_t kTail = 2000;
    return "task.log ends: " + (text.size() > kTail ? text.substr(text.size() - kTail) : text);
}

}  // namespace

TaskProcess::TaskProcess(const std::string& binary, const std::string& work, const std::vector<std::string>& args,
                         const std::vector<std::string>& wrapper) {
    std::string command;
    for (const std::string& word : wrapper) command += quoted(word) + " ";
    command += quoted(binary);
    for (const std::string& word : args) command += " " + quoted(word);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::string log = work + "/task.log";
    HANDLE out = ::CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        start_error_ = system_error(("CreateFileA " + log).c_str(), ::GetLastError());
        return;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    // wine on a loaded machine now and then refuses a start: a few tries,
    // each refusal printed with its error so that a run shows how often
    // it happens and why.
    constexpr int kTries = 4;
    for (int attempt = 1; attempt <= kTries && !started(); ++attempt) {
        PROCESS_INFORMATION process{};
        if (::CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, work.c_str(), &startup,
                             &process)) {
            ::CloseHandle(process.hThread);
            handle_ = process.hProcess;
            pid_ = static_cast<int>(process.dwProcessId);
            start_error_.clear();
            break;
        }
        start_error_ = system_error("CreateProcessA", ::GetLastError());
        std::fprintf(stderr, "task start %d of %d refused: %s\n", attempt, kTries, start_error_.c_str());
        if (attempt < kTries) ::Sleep(100 * attempt);
    }
    ::CloseHandle(out);
    // What wine said of the process that never ran went to its log.
    if (!started()) start_error_ += "\n" + log_tail(log);
}

TaskProcess::~TaskProcess() {
    if (started() && !done_) kill_now();
    if (handle_) ::CloseHandle(handle_);
}

bool TaskProcess::ended(int& status) {
    if (done_) return status = status_, true;
    if (::WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    ::GetExitCodeProcess(handle_, &code);
    done_ = true;
    status_ = static_cast<int>(code);
    status = status_;
    return true;
}

void TaskProcess::kill_now() {
    ::TerminateProcess(handle_, 1);
    ::WaitForSingleObject(handle_, INFINITE);
    done_ = true;
    status_ = -1;
}
