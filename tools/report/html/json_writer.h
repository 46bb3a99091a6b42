// Writes JSON text for the page's data block. Strings are made safe for a
// <script> element ("<", ">", "&" and the JavaScript line separators are
// escaped) and for JSON.parse (control characters escaped, bytes that are
// not UTF-8 replaced by U+FFFD): the data comes from volunteers' hosts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace report_html {

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);  // inside an object, before its value

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonWriter& value(T number) { return integer(static_cast<int64_t>(number)); }
    JsonWriter& value(double number);  // NaN and infinities become null
    JsonWriter& value(bool flag);
    JsonWriter& null();
    template <class T>
    JsonWriter& value(const std::optional<T>& v) { return v ? value(*v) : null(); }

    const std::string& text() const { return out_; }

private:
    JsonWriter& integer(int64_t number);
    void separate();
    std::string out_;
    bool first_ = true;  // no value yet in the innermost container
};

}  // namespace report_html
