/* Linked into the 32-bit Linux release programs (cmake/linux_release.cmake).
   Built against glibc 2.28 or later, a 32-bit program calls fcntl64, or
   fcntl at its 2.28 version, which older C libraries do not have. Their
   fcntl, at the target's first version, takes the same commands: with large
   file support the headers already turn the lock commands into their 64-bit
   forms. The linker sends both names here (--wrap). */
#include <stdarg.h>

int old_fcntl(int fd, int command, ...);
__asm__(".symver old_fcntl, fcntl@GLIBC_2.4");

static int forward(int fd, int command, va_list args) {
    /* The third argument, when there is one, is an int or a pointer: one word. */
    void* argument = va_arg(args, void*);
    return old_fcntl(fd, command, argument);
}

int __wrap_fcntl64(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    int result = forward(fd, command, args);
    va_end(args);
    return result;
}

int __wrap_fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    int result = forward(fd, command, args);
    va_end(args);
    return result;
}
