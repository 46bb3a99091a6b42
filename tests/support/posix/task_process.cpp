/*
 * Forks the task into its own directory and tracks it by pid. ended() polls without blocking and
 * kill_now() blocks; whichever reaps the child sets done_, which keeps the destructor from killing
 * a pid already reaped.
 */
#include "support/task_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

TaskProcess::TaskProcess(const std::string& binary, const std::string& work, const std::vector<std::string>& args,
                         const std::vector<std::string>& wrapper) {
    std::vector<std::string> words = wrapper;
    words.push_back(binary);
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into words, which must not change before execvp.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const std::string log = work + "/task.log";
    pid_ = ::fork();
    if (pid_ < 0) start_error_ = std::string("fork: ") + ::strerror(errno);
    if (pid_ == 0) {
        // Failures in the child surface as exit status 126 or 127 through ended(), not in
        // start_error_.
        if (::chdir(work.c_str()) != 0) ::_exit(126);
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
}

TaskProcess::~TaskProcess() {
    if (started() && !done_) kill_now();
}

bool TaskProcess::ended(int& status) {
    if (done_) return status = status_, true;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
    done_ = true;
    // A child ended by SIGKILL (9) gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    status = status_;
    return true;
}

void TaskProcess::kill_now() {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    done_ = true;
    status_ = -1;
}
