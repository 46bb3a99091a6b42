// A strict JSON reader (RFC 8259, UTF-8 text) for the fuzz targets' check
// of the report page's data: what JSON.parse would take, turned back into
// UTF-8 strings. Refuses what a strict reader would, and lone surrogates,
// which the report's writer never makes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utf8_oracle.h"

namespace json_reader {

// Parses JSON text by recursive descent into a tree of Value nodes. Reader holds a view of the
// text and one position, which its methods share and only move forward; each looks at the next
// byte to choose what to parse. A false result passes straight up to read() without going back, so
// a refused text may leave a partly filled tree. An object's keys and items run in parallel, one
// entry in each per member, with repeated keys kept.
struct Value {
    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    std::string text;               // a string's UTF-8; a number's or literal's spelling
    std::vector<std::string> keys;  // an object's, in order
    std::vector<Value> items;       // an array's elements, an object's values
};

// Serves for one text: the position is not reset between reads, and the viewed text must outlive
// the reader. Give read() a fresh Value, since parsing appends to its keys and items.
class Reader {
public:
    explicit Reader(std::string_view json) : s_(json) {}

    // The whole text as one value; false when it is not JSON.
    bool read(Value& out) {
        blank();
        if (!value(out, 0)) return false;
        blank();
        // Anything but blanks after the value refuses the text.
        return at_ == s_.size();
    }

private:
    // Bounds the recursion: the outermost value has depth 0, so a value inside 64 arrays is still
    // read and one inside 65 is refused.
    static constexpr int kMaxDepth = 64;
    std::string_view s_;
    size_t at_ = 0;

    bool more() const { return at_ < s_.size(); }
    char peek() const { return s_[at_]; }
    void blank() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }
    bool take(char c) {
        blank();
        if (!more() || peek() != c) return false;
        ++at_;
        return true;
    }
    bool word(std::string_view w) {
        // Near the end substr gives a shorter piece, which cannot equal the word.
        if (s_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    bool value(Value& v, int depth) {
        blank();
        if (!more() || depth > kMaxDepth) return false;
        const size_t start = at_;
        switch (peek()) {
            case '{': return object(v, depth);
            case '[': return array(v, depth);
            case '"': v.type = Value::Type::String; return string(v.text);
            case 't': v.type = Value::Type::Boolean; return word("true") && (v.text = "true", true);
            case 'f': v.type = Value::Type::Boolean; return word("false") && (v.text = "false", true);
            case 'n': v.type = Value::Type::Null; return word("null");
            default:
                v.type = Value::Type::Number;
                if (!number()) return false;
                v.text = std::string(s_.substr(start, at_ - start));
                return true;
        }
    }

    bool digits() {
        const size_t start = at_;
        while (more() && peek() >= '0' && peek() <= '9') ++at_;
        return at_ > start;
    }

    bool number() {
        if (more() && peek() == '-') ++at_;
        // A leading zero ends the whole part: in "01" the number stops after "0", and the caller
        // then refuses the "1" as neither a separator nor the end.
        if (more() && peek() == '0') ++at_;
        else if (!digits()) return false;
        if (more() && peek() == '.' && (++at_, !digits())) return false;
        if (more() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            if (more() && (peek() == '+' || peek() == '-')) ++at_;
            if (!digits()) return false;
        }
        return true;
    }

    bool array(Value& v, int depth) {
        v.type = Value::Type::Array;
        ++at_;
        if (take(']')) return true;
        do {
            // The element is parsed in place; deeper calls grow only its own items, so the
            // reference from back() stays valid. After a comma a value must follow, so "[1,]" is
            // refused.
            v.items.emplace_back();
            if (!value(v.items.back(), depth + 1)) return false;
        } while (take(','));
        return take(']');
    }

    bool object(Value& v, int depth) {
        v.type = Value::Type::Object;
        ++at_;
        if (take('}')) return true;
        do {
            // string() skips its first byte unchecked, so blanks must go first and the quote be
            // tested before the call.
            blank();
            v.keys.emplace_back();
            v.items.emplace_back();
            if (!more() || peek() != '"' || !string(v.keys.back()) || !take(':') ||
                !value(v.items.back(), depth + 1))
                return false;
        } while (take(','));
        return take('}');
    }

    bool hex4(uint32_t& unit) {
        // The position never passes the end, so this subtraction cannot wrap.
        if (s_.size() - at_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[at_++];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            unit = unit * 16 + static_cast<uint32_t>(d);
        }
        return true;
    }

    static void append_utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }

    bool escape(std::string& out) {
        if (!more()) return false;
        const char c = s_[at_++];
        switch (c) {
            case '"': case '\\': case '/': out += c; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        uint32_t unit;
        // A low surrogate may only come second in a pair.
        if (!hex4(unit) || (unit >= 0xdc00 && unit <= 0xdfff)) return false;
        if (unit >= 0xd800 && unit <= 0xdbff) {
            uint32_t low;
            if (!word("\\u") || !hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
            // Each half carries ten bits: d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 =
            // 0x1f600, which takes four bytes in UTF-8.
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        }
        append_utf8(out, unit);
        return true;
    }

    bool string(std::string& out) {
        ++at_;  // the opening quote
        out.clear();
        while (more()) {
            const unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++at_;
                return true;
            }
            // Control characters must be escaped, so a raw line feed or tab within a string is
            // refused.
            if (c < 0x20) return false;
            if (c == '\\') {
                ++at_;
                if (!escape(out)) return false;
                continue;
            }
            // Raw bytes are copied one whole sequence at a time; a malformed one refuses the text
            // instead of being replaced.
            const size_t n = utf8_oracle::sequence_at(s_, at_);
            if (n == 0) return false;
            out.append(s_, at_, n);
            at_ += n;
        }
        // The text ended before the closing quote.
        return false;
    }
};

}  // namespace json_reader
