#include "ingest/text_clean.h"

namespace report {
namespace {

// Length of the valid UTF-8 sequence at `at`, 0 when it is not one.
size_t sequence_length(std::string_view s, size_t at) {
    unsigned char c = s[at];
    if (c >= 0x20 && c < 0x7f) return 1;
    if (c < 0x80) return c == '\t' ? 1 : 0;
    size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[at + i]) & 0xc0) != 0x80) return 0;
    unsigned char c1 = s[at + 1];
    if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) || (c == 0xf4 && c1 >= 0x90))
        return 0;  // overlong, surrogate or beyond U+10FFFF
    return n;
}

}  // namespace

std::string clean_text(std::string_view text) {
    // Most texts are printable ASCII: copied at once.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return clean_excerpt(text, std::string_view::npos);
    return std::string(text);
}

std::string clean_excerpt(std::string_view text, size_t limit) {
    std::string out;
    out.reserve(text.size() < limit ? text.size() : limit + 3);
    for (size_t at = 0; at < text.size();) {
        if (out.size() >= limit) return out + "...";
        size_t n = sequence_length(text, at);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            ++at;
        } else {
            out.append(text, at, n);
            at += n;
        }
    }
    return out;
}

}  // namespace report
