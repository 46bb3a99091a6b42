/*
 * Turns numbers into text through fixed local buffers, turns text back with whole-string checks,
 * and narrows doubles to integers by clamping before the cast.
 */
#include "state/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

std::string number_text(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string number_text(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

std::string number_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    // Widen the exponent to three digits: e+06 becomes e+006.
    char* exponent = std::strchr(text, 'e');
    if (exponent != nullptr && (exponent[1] == '+' || exponent[1] == '-')) {
        char* digits = exponent + 2;
        size_t count = std::strlen(digits);
        if (count < 3) {
            // For 1234567, %g gives 1.23457e+06: two exponent digits, so they move right by one
            // with their terminator (count + 1 bytes) and a zero fills the gap.
            std::memmove(digits + (3 - count), digits, count + 1);
            std::memset(digits, '0', 3 - count);
        }
    }
    return text;
}

std::string size_text(double bytes) {
    // The largest double prints 309 digits before the point, so 400 bytes hold any value.
    char text[400];
    std::snprintf(text, sizeof text, "%f", bytes);
    return text;
}

std::string time_text(double seconds) { return size_text(seconds); }

int32_t truncate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int64_t truncate_to_int64(double value) {
    if (std::isnan(value)) return 0;
    // As a double this literal rounds to 2^63, one past the largest int64_t, so >= catches every
    // value too large for the cast.
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

bool read_number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // The result is overwritten even when the checks below fail; read_integer leaves its own
    // untouched.
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

bool read_integer(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // Where long has 64 bits, strtol takes 3000000000 without an error, and only the range check
    // turns it away.
    if (errno != 0 || end != text.c_str() + text.size() || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}
