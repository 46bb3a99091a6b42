// Holds back the BOINC runtime's periodic timer signal for a scope.
// The runtime interrupts the task's thread ten times a second; a blocking
// socket read cut short by it fails, so requests run with it held back.
// The signal is delivered as soon as the scope ends. On Windows the runtime
// suspends the thread instead of signalling it, and there is nothing to hold.
#pragma once

namespace platform {

class TimerSignalBlock {
public:
    TimerSignalBlock();
    ~TimerSignalBlock();
    TimerSignalBlock(const TimerSignalBlock&) = delete;
    TimerSignalBlock& operator=(const TimerSignalBlock&) = delete;

private:
    unsigned char saved_[256];  // the thread's previous signal mask
};

}  // namespace platform
