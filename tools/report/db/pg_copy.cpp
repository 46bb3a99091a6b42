#include "db/pg_copy.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace report {

void CopyRows::separate() {
    if (row_open_) data_ += '\t';
    row_open_ = true;
}

CopyRows& CopyRows::operator<<(int64_t v) {
    separate();
    char buf[24];
    data_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    return *this;
}

CopyRows& CopyRows::operator<<(double v) {
    separate();
    // 17 significant digits give the same double back. Not to_chars: the
    // server package's compiler (GCC 10) has it for integers only.
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%.17g", v);
    data_.append(buf, static_cast<size_t>(n));
    return *this;
}

CopyRows& CopyRows::operator<<(const std::string& v) {
    separate();
    for (char c : v) {
        switch (c) {
            case '\\': data_ += "\\\\"; break;
            case '\t': data_ += "\\t"; break;
            case '\n': data_ += "\\n"; break;
            case '\r': data_ += "\\r"; break;
            default: data_ += c;
        }
    }
    return *this;
}

CopyRows& CopyRows::null() {
    separate();
    data_ += "\\N";
    return *this;
}

void CopyRows::end_row() {
    data_ += '\n';
    row_open_ = false;
}

std::string text_array(const std::vector<std::string>& items) {
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

}  // namespace report
