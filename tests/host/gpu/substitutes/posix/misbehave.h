// How a substitute vendor library crashes or hangs on POSIX systems.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace substitute {

[[noreturn]] inline void hang() {
    for (;;) pause();
}

// SEGV (a real invalid access, the fault a driver makes), BUS, FPE, ILL,
// ABRT, EXIT (a library that ends the process), THROW (a C++ exception).
inline void crash(const std::string& kind) {
    if (kind == "ABRT") abort();
    if (kind == "BUS") raise(SIGBUS);
    if (kind == "FPE") raise(SIGFPE);
    if (kind == "ILL") raise(SIGILL);
    if (kind == "EXIT") _exit(0);
    if (kind == "THROW") throw 42;
    volatile uintptr_t nowhere = 8;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    raise(SIGSEGV);
}

}  // namespace substitute
