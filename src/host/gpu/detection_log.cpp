/*
 * Formats message lines in two ways: one measures first and allocates to fit, the other cuts to a
 * fixed buffer. Both give an empty string when formatting fails.
 */
#include "host/gpu/detection_log.h"

#include <cstdarg>
#include <cstdio>

std::string message_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line;
    if (length > 0) {
        // One extra byte holds vsnprintf's terminator and is trimmed off afterwards.
        line.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(&line[0], line.size(), format, again);
        line.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return line;
}

std::string short_message_line(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return length < 0 ? std::string() : std::string(line);
}
