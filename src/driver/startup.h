// The task's entry: options, BOINC start-up, the output file, the restored
// checkpoint and cache file, the header records; then the sampling loop,
// the closing sequence and boinc_finish. Start-up failures end the process
// with their exit status.
#pragma once

// Never returns: the run ends with boinc_finish(0) or a start-up exit.
[[noreturn]] void run_task(int argc, const char* const* argv);
