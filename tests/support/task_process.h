// The real taskscope binary as a child process: started in a working
// directory with its standard output and error appended to task.log there,
// then left to end by itself or stopped without warning, as the BOINC
// client or a power cut stops it.
#pragma once

#include <string>
#include <vector>

class TaskProcess {
public:
    // Starts `binary` with `args` in `work`; `wrapper` (valgrind, say) runs it.
    TaskProcess(const std::string& binary, const std::string& work, const std::vector<std::string>& args,
                const std::vector<std::string>& wrapper = {});
    ~TaskProcess();  // stops it if it still runs
    TaskProcess(const TaskProcess&) = delete;
    TaskProcess& operator=(const TaskProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Why it did not start (the system's error), empty once it has.
    const std::string& start_error() const { return start_error_; }
    int pid() const { return pid_; }
    // True once the process has ended by itself; its exit status in
    // `status` (128 + the signal number when a signal ended it).
    bool ended(int& status);
    // Waits up to `seconds` for the process to end by itself.
    bool wait_end(double seconds, int& status);
    // Stops it at once (SIGKILL on POSIX, TerminateProcess on Windows) and waits for it.
    void kill_now();

private:
    int pid_ = -1;
    void* handle_ = nullptr;  // the process handle on Windows
    bool done_ = false;
    int status_ = 0;
    std::string start_error_;
};

// The binary under test, from TASKSCOPE_BINARY; empty when unset.
std::string task_binary();
