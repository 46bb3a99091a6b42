// UTF-8 as RFC 3629 spells it, written apart from the report's own checks
// so that the fuzz targets judge those against something independent.
#pragma once

#include <string>
#include <string_view>

namespace utf8_oracle {

// Length of the well-formed sequence at s[at], 0 when there is none.
inline size_t sequence_at(std::string_view s, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    // The allowed range of the second byte, per lead byte (RFC 3629, 4).
    unsigned char low = 0x80, high = 0xbf;
    size_t length;
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead == 0xe0) length = 3, low = 0xa0;
    else if (lead == 0xed) length = 3, high = 0x9f;
    else if (lead >= 0xe1 && lead <= 0xef) length = 3;
    else if (lead == 0xf0) length = 4, low = 0x90;
    else if (lead == 0xf4) length = 4, high = 0x8f;
    else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
    else return 0;
    if (s.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
    return length;
}

inline bool valid(std::string_view s) {
    for (size_t at = 0; at < s.size();) {
        const size_t n = sequence_at(s, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

// Each byte that starts no well-formed sequence becomes U+FFFD.
inline std::string repaired(std::string_view s) {
    std::string out;
    for (size_t at = 0; at < s.size();) {
        const size_t n = sequence_at(s, at);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            ++at;
        } else {
            out.append(s, at, n);
            at += n;
        }
    }
    return out;
}

}  // namespace utf8_oracle
