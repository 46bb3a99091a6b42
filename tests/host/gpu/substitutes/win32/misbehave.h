// How a substitute vendor library crashes or hangs on Windows: the
// processor's own faults where there is one, the system's exceptions
// where there is not.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace substitute {

[[noreturn]] inline void hang() {
    for (;;) Sleep(INFINITE);
}

// The POSIX kinds' counterparts: SEGV an access violation, BUS an in-page
// error (a mapped file that cannot be read), FPE an integer division by
// zero, ILL an illegal instruction; ABRT, EXIT and THROW as there.
inline void crash(const std::string& kind) {
    if (kind == "ABRT") abort();
    if (kind == "BUS") RaiseException(EXCEPTION_IN_PAGE_ERROR, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    if (kind == "FPE") {
        volatile int zero = 0;
        volatile int quotient = 7 / zero;  // 1 / x is computed without dividing
        (void)quotient;
    }
    if (kind == "ILL") __builtin_trap();
    if (kind == "EXIT") _exit(0);
    if (kind == "THROW") throw 42;
    volatile uintptr_t nowhere = 8;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
}

}  // namespace substitute
