// Rows for PostgreSQL's COPY ... FROM STDIN in its text format: fields
// separated by tabs, \N for NULL, backslash escapes for the separators.
#pragma once

#include <cstdint>
#include <string>

#include "db/batch.h"

namespace report {

class CopyRows {
public:
    CopyRows& operator<<(int64_t v);
    CopyRows& operator<<(double v);
    CopyRows& operator<<(const std::string& v);
    CopyRows& operator<<(const OptInt& v) { return v ? *this << *v : null(); }
    CopyRows& operator<<(const OptReal& v) { return v ? *this << *v : null(); }
    CopyRows& operator<<(const OptText& v) { return v ? *this << *v : null(); }
    void end_row();

    const std::string& data() const { return data_; }
    void clear() { data_.clear(); }

private:
    CopyRows& null();
    void separate();
    std::string data_;
    bool row_open_ = false;
};

// A PostgreSQL array literal of texts, for "= ANY($1::text[])".
std::string text_array(const std::vector<std::string>& items);

}  // namespace report
