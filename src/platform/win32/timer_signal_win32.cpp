#include "platform/timer_signal.h"

namespace platform {

// The BOINC runtime on Windows suspends and resumes the task's thread
// instead of signalling it: nothing cuts a receive short.
TimerSignalBlock::TimerSignalBlock() {}
TimerSignalBlock::~TimerSignalBlock() {}

}  // namespace platform
