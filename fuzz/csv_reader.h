// Reads back CSV as the report writes it (RFC 4180): CRLF after every
// record, a field with a comma, quote, CR or LF quoted, quotes inside it
// doubled. Refuses anything else, so a fault in the writer shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace csv_reader {

using Rows = std::vector<std::vector<std::string>>;

inline bool read(std::string_view csv, Rows& rows) {
    rows.clear();
    size_t at = 0;
    while (at < csv.size()) {
        std::vector<std::string>& row = rows.emplace_back();
        for (;;) {
            std::string& field = row.emplace_back();
            if (at < csv.size() && csv[at] == '"') {
                for (++at;; ++at) {
                    if (at == csv.size()) return false;
                    if (csv[at] != '"') {
                        field += csv[at];
                    } else if (at + 1 < csv.size() && csv[at + 1] == '"') {
                        field += '"';
                        ++at;
                    } else {
                        ++at;
                        break;
                    }
                }
            } else {
                const size_t end = csv.find_first_of(",\"\r\n", at);
                if (end == std::string_view::npos || csv[end] == '"' || csv[end] == '\n') return false;
                field = std::string(csv.substr(at, end - at));
                at = end;
            }
            if (at < csv.size() && csv[at] == ',') {
                ++at;
                continue;
            }
            if (csv.substr(at, 2) != "\r\n") return false;
            at += 2;
            break;
        }
    }
    return true;
}

}  // namespace csv_reader
