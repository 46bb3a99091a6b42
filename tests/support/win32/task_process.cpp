#include "support/task_process.h"

#include <windows.h>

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
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    if (::CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, work.c_str(), &startup, &process)) {
        ::CloseHandle(process.hThread);
        handle_ = process.hProcess;
        pid_ = static_cast<int>(process.dwProcessId);
    }
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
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
