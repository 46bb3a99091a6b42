#include "state/number_text.h"

#include <cmath>
#include <cstdio>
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
            std::memmove(digits + (3 - count), digits, count + 1);
            std::memset(digits, '0', 3 - count);
        }
    }
    return text;
}

std::string size_text(double bytes) {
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
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}
