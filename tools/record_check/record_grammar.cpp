/*
 * Decides whether a line of ";"-separated text is one of a fixed set of records, and tallies the
 * verdicts over a whole text. classify looks for a diagnostic prefix, then for a tab-separated
 * entry, and otherwise splits the line and picks candidate patterns by the word in its first or
 * second field. A pattern is a list of typed specs; Matcher lays the fields over it, backtracking
 * where a text may swallow separators. check_text cuts the text at line feeds, counts good lines
 * by kind and keeps the reason for the first bad one.
 */
#include "record_grammar.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

namespace record_check {
namespace {

// Matcher::step handles the types that may take several fields (the texts, AppPair and the sample
// types); single_ok handles the rest. A new type needs a case in one of them, since single_ok
// refuses what it does not list.
enum class Type {
    Word,        // the exact text of `word`
    KeyedWord,   // `word`, "|", then a non-empty key (conso|W)
    Int,         // a 32-bit signed decimal integer
    IntOrEmpty,  // an integer, or nothing (a host id text)
    Fixed,       // "%f": digits, ".", six decimals
    General,     // a double in general format, exponents of three digits
    TimeText,    // a final time: the client's "%f" text, whole seconds, or nothing
    Empty,       // an empty field (a record ending with ";")
    Name,        // one non-empty field without ";" (result, platform, resources)
    Field,       // one field, possibly empty (plan class)
    Text,        // any text, ";" included; spans one or more fields
    TextNonEmpty,
    AppPair,     // application name, "|", user-friendly name; may span fields
    Samples,     // one or more integer fields
    CheckSamples,  // one or more "C|K" fields of integers
    GeneralSamples,  // one or more general-format fields
};

struct Spec {
    Type type;
    const char* word = "";
};

using Pattern = std::vector<Spec>;

// Accepts an optional "-" and 1 to 10 digits, then checks the range: 2147483647 passes, 2147483648
// does not, -2147483648 does. A "+" or a blank is refused.
bool is_int(const std::string& s) {
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    // Ten digits always fit a long long, so strtoll below cannot overflow. Leading zeros count
    // towards the ten.
    if (i == s.size() || s.size() - i > 10) return false;
    // strtoll alone would skip leading blanks and stop quietly at the first odd character, so each
    // character is checked first.
    for (size_t j = i; j < s.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(s[j]))) return false;
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    return v >= INT_MIN && v <= INT_MAX;
}

// Tests the half-open range [from, to). An empty range is false, which is how callers refuse a
// number with no digits before or after its dot.
bool all_digits(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

bool is_fixed(const std::string& s) {
    size_t dot = s.find('.');
    // Seven is the dot plus six decimals: in "12.500000" the dot is at 2 and the size is 9.
    // Finding a dot also proves that s[0] exists.
    if (dot == std::string::npos || s.size() - dot != 7) return false;
    size_t start = (s[0] == '-') ? 1 : 0;
    return all_digits(s, start, dot) && all_digits(s, dot + 1, s.size());
}

// "%g" with six significant digits, the exponent written with at least
// three digits: 12, -0.5, 345.5, 1.23457e+006.
bool is_general(const std::string& s) {
    // Splits the text into sign, mantissa and exponent. Only the shape is tested; the digits of
    // the mantissa are not counted.
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    size_t e = s.find('e');
    std::string mantissa = s.substr(i, e == std::string::npos ? std::string::npos : e - i);
    size_t dot = mantissa.find('.');
    if (dot == std::string::npos) {
        if (!all_digits(mantissa, 0, mantissa.size())) return false;
    } else if (!all_digits(mantissa, 0, dot) || !all_digits(mantissa, dot + 1, mantissa.size())) {
        return false;
    }
    if (e == std::string::npos) return true;
    // The first test keeps s[e + 1] in range and the subtraction from wrapping. For "1.23457e+006"
    // e is 7 and the size 12, leaving three exponent digits; "1e+06" leaves two and is refused.
    return e + 2 < s.size() && (s[e + 1] == '+' || s[e + 1] == '-') && s.size() - (e + 2) >= 3 &&
           all_digits(s, e + 2, s.size());
}

// Cuts at the first bar. A second one, as in "1|2|3", stays in the right half, where is_int
// refuses it.
bool is_check_sample(const std::string& s) {
    size_t bar = s.find('|');
    return bar != std::string::npos && is_int(s.substr(0, bar)) && is_int(s.substr(bar + 1));
}

// Types that always take exactly one field.
bool single_ok(Type t, const std::string& f, const char* word) {
    switch (t) {
        case Type::Word: return f == word;
        case Type::KeyedWord: {
            // The field must be longer than the lead, so "conso|" is refused and "conso|4"
            // accepted.
            std::string lead = std::string(word) + "|";
            return f.size() > lead.size() && f.compare(0, lead.size(), lead) == 0;
        }
        case Type::Int: return is_int(f);
        case Type::IntOrEmpty: return f.empty() || is_int(f);
        case Type::Fixed: return is_fixed(f);
        case Type::General: return is_general(f);
        case Type::TimeText: return f.empty() || is_int(f) || is_fixed(f);
        case Type::Empty: return f.empty();
        case Type::Name: return !f.empty();
        case Type::Field: return true;
        default: return false;
    }
}

// Keeps a reference to the fields, so the vector must outlive the matcher. Matching changes no
// state.
class Matcher {
public:
    explicit Matcher(const std::vector<std::string>& fields) : fields_(fields) {}

    bool match(const Pattern& p) { return step(p, 0, 0); }

private:
    const std::vector<std::string>& fields_;

    // Puts back the ";" that split removed. `count` must be at least 1.
    std::string joined(size_t from, size_t count) const {
        std::string s = fields_[from];
        for (size_t i = 1; i < count; ++i) s += ";" + fields_[from + i];
        return s;
    }

    // True when the specs from `pi` on can cover the fields from `fi` on exactly. Each call
    // settles one spec and recurses for the next, so the depth is bounded by the pattern's length.
    bool step(const Pattern& p, size_t pi, size_t fi) {
        if (pi == p.size()) return fi == fields_.size();
        // Every type takes at least one field, even Empty: "a;" has an empty second field to
        // match, "a" has none.
        if (fi == fields_.size()) return false;
        const Spec& spec = p[pi];
        const size_t left = fields_.size() - fi;
        switch (spec.type) {
            case Type::Text:
            case Type::TextNonEmpty:
            case Type::AppPair:
                // Tries the shortest text first and lengthens it when the rest does not fit. For
                // "projet;A;B;C" the first text takes "A"; the second tries "B", which leaves "C"
                // over, then takes "B;C".
                for (size_t n = 1; n <= left; ++n) {
                    std::string text = joined(fi, n);
                    // The bar may sit in a later piece: "a;b|c" fails with one piece and fits with
                    // two. The part before the bar must not be empty, the part after it may be.
                    bool ok = spec.type == Type::Text ||
                              (spec.type == Type::TextNonEmpty && !text.empty()) ||
                              (spec.type == Type::AppPair && text.find('|') != std::string::npos &&
                               text.find('|') > 0);
                    if (ok && step(p, pi + 1, fi + n)) return true;
                }
                return false;
            case Type::Samples:
            case Type::CheckSamples:
            case Type::GeneralSamples:
                for (size_t n = 1; n <= left; ++n) {
                    const std::string& f = fields_[fi + n - 1];
                    bool ok = spec.type == Type::Samples        ? is_int(f)
                              : spec.type == Type::CheckSamples ? is_check_sample(f)
                                                                : is_general(f);
                    // A longer run would still contain this field, so no larger `n` can succeed.
                    if (!ok) return false;
                    if (step(p, pi + 1, fi + n)) return true;
                }
                return false;
            default:
                return single_ok(spec.type, fields_[fi], spec.word) && step(p, pi + 1, fi + 1);
        }
    }
};

// A line with n semicolons gives n + 1 fields. An empty line gives one empty field, so classify
// can read fields[0] without a check.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t semi = line.find(';', start);
        fields.push_back(line.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) return fields;
        start = semi + 1;
    }
}

// Takes the left pattern by value, so the shared descriptor can be spliced into many patterns
// without being changed.
Pattern operator+(Pattern a, const Pattern& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The result descriptor: processor model; project; application|name; platform; plan class.
const Pattern descriptor = {{Type::TextNonEmpty}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Name}, {Type::Field}};

struct Kind {
    const char* name;
    Pattern pattern;
};

// Every kind that starts with a time field, then its kind word. Kinds
// sharing a word are tried in order, the first that fits names the line.
const std::vector<Kind>& timed_kinds() {
    // Built on the first call, from `descriptor`; classify must therefore not run before this
    // file's globals are set up. The second spec of each entry must carry the kind word, which
    // classify reads. With no ";" inside the texts, a run line ending "7;GPU;" fits the first run
    // entry, "7;" the second, "7;GPU" the third and "7" the last.
    static const std::vector<Kind> kinds = {
        {"delai", {{Type::Int}, {Type::Word, "delai"}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Empty}, {Type::Int}, {Type::Int}}},
        {"resources", Pattern{{Type::Int}, {Type::Word, "resources"}, {Type::Name}} + descriptor + Pattern{{Type::Name}}},
        {"active_project", {{Type::Int}, {Type::Word, "active_project"}, {Type::TextNonEmpty}, {Type::TextNonEmpty}, {Type::Int}, {Type::Int}, {Type::IntOrEmpty}}},
        {"upload", Pattern{{Type::Int}, {Type::Word, "upload"}} + descriptor + Pattern{{Type::Fixed}, {Type::TimeText}}},
        {"download", {{Type::Int}, {Type::Word, "download"}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Fixed}, {Type::Field}, {Type::TimeText}}},
        {"download (not completed)", {{Type::Int}, {Type::Word, "download"}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Fixed}, {Type::Empty}}},
        {"conso", Pattern{{Type::Int}, {Type::KeyedWord, "conso"}} + descriptor + Pattern{{Type::Samples}}},
        {"check", Pattern{{Type::Int}, {Type::KeyedWord, "check"}} + descriptor + Pattern{{Type::CheckSamples}}},
        {"occupation", Pattern{{Type::Int}, {Type::Word, "occupation"}} + descriptor + Pattern{{Type::GeneralSamples}}},
        {"duree", Pattern{{Type::Int}, {Type::KeyedWord, "duree"}} + descriptor + Pattern{{Type::TimeText}, {Type::TimeText}, {Type::Empty}}},
        {"run (finish, resources)", Pattern{{Type::Int}, {Type::Word, "run"}, {Type::Name}} + descriptor + Pattern{{Type::Int}, {Type::Name}, {Type::Empty}}},
        {"run (finish)", Pattern{{Type::Int}, {Type::Word, "run"}, {Type::Name}} + descriptor + Pattern{{Type::Int}, {Type::Empty}}},
        {"run (closing, resources)", Pattern{{Type::Int}, {Type::Word, "run"}, {Type::Name}} + descriptor + Pattern{{Type::Int}, {Type::Name}}},
        {"run (closing)", Pattern{{Type::Int}, {Type::Word, "run"}, {Type::Name}} + descriptor + Pattern{{Type::Int}}},
        {"New_wu", {{Type::Int}, {Type::Word, "New_wu"}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Int}}},
        {"Dl_app", {{Type::Int}, {Type::Word, "Dl_app"}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Fixed}, {Type::Empty}}},
    };
    return kinds;
}

// Kinds whose first field is their kind word.
const std::vector<Kind>& untimed_kinds() {
    // Each word occurs once here, and classify relies on that: it stops at the first entry whose
    // word agrees.
    static const std::vector<Kind> kinds = {
        {"Longueur_wu", {{Type::Word, "Longueur_wu"}, {Type::Int}}},
        {"Credit_cycle", {{Type::Word, "Credit_cycle"}, {Type::Fixed}, {Type::Int}}},
        {"hostid", {{Type::Word, "hostid"}, {Type::Int}}},
        {"p_model", {{Type::Word, "p_model"}, {Type::TextNonEmpty}, {Type::Int}, {Type::Int}}},
        {"edd", {{Type::Word, "edd"}, {Type::TextNonEmpty}, {Type::Text}}},
        {"GPU", {{Type::Word, "GPU"}, {Type::TextNonEmpty}, {Type::Int}, {Type::Text}, {Type::Int}, {Type::Int}, {Type::Int}}},
        {"projet", {{Type::Word, "projet"}, {Type::TextNonEmpty}, {Type::TextNonEmpty}}},
    };
    return kinds;
}

// The diagnostic prefix "HH:MM:SS (pid):" and the blank after it; returns
// the length taken, 0 when the line does not start with it.
size_t prefix_length(const std::string& line) {
    // Keeps the fixed positions below in range. For "12:34:56 (789): cycle5" `close` is 13 and the
    // result 16, where "cycle5" begins.
    if (line.size() < 13) return 0;
    for (size_t i : {0, 1, 3, 4, 6, 7})
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
    if (line[2] != ':' || line[5] != ':' || line.compare(8, 2, " (") != 0) return 0;
    size_t close = line.find("): ", 10);
    if (close == std::string::npos || !all_digits(line, 10, close)) return 0;
    return close + 3;
}

Verdict ok(const char* kind) { return {true, kind, ""}; }
Verdict bad(const std::string& reason) { return {false, "", reason}; }

}  // namespace

Verdict classify(const std::string& line) {
    // A line with the prefix is judged here for good and never tried as another record.
    if (size_t p = prefix_length(line)) {
        std::string rest = line.substr(p);
        // is_int would let "cycle-5" through; all_digits refuses the minus, and also a bare
        // "cycle".
        if (rest.compare(0, 5, "cycle") == 0 && all_digits(rest, 5, rest.size()) && is_int(rest.substr(5)))
            return ok("cycle");
        if (rest.compare(0, 9, "method 3;") == 0 && is_int(rest.substr(9))) return ok("method 3");
        return bad("prefixed line is neither a cycle nor a method line");
    }
    static const std::string activetask = "Activetask\t";
    // Tested before splitting, because a tab and not ";" follows the word; a split would glue it
    // to the first descriptor text.
    if (line.compare(0, activetask.size(), activetask) == 0) {
        std::vector<std::string> fields = split(line.substr(activetask.size()));
        if (Matcher(fields).match(descriptor + Pattern{{Type::Name}})) return ok("Activetask");
        return bad("Activetask entry is not a result descriptor and a resources text");
    }

    std::vector<std::string> fields = split(line);
    // No untimed kind word is an integer, so this test separates the two tables cleanly.
    if (fields.size() >= 2 && is_int(fields[0])) {
        // "conso|4" is looked up as "conso". Without a bar the whole field is the word, so a plain
        // "conso" is reported as a bad conso record, not as an unknown kind.
        std::string word = fields[1].substr(0, fields[1].find('|'));
        bool known = false;
        for (const Kind& k : timed_kinds()) {
            if (word != k.pattern[1].word) continue;
            known = true;
            if (Matcher(fields).match(k.pattern)) return ok(k.name);
        }
        return bad(known ? "fields do not fit the " + word + " record" : "unknown record kind '" + word + "'");
    }
    for (const Kind& k : untimed_kinds()) {
        if (fields[0] != k.pattern[0].word) continue;
        if (Matcher(fields).match(k.pattern)) return ok(k.name);
        return bad("fields do not fit the " + fields[0] + " record");
    }
    return bad("no record kind starts like this");
}

FileReport check_text(const std::string& text) {
    FileReport report;
    size_t start = 0;
    // Text ending in a line feed does not count an extra empty line, and empty text gives zero
    // lines. An empty line in between is counted and is bad.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        ++report.lines;
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An unterminated last line is bad even if its fields would fit, so it is not classified.
        Verdict v = end == std::string::npos ? bad("last line has no line feed") : classify(line);
        if (v.ok) {
            ++report.counts[v.kind];
        } else if (report.bad_lines++ == 0) {
            report.first_bad = "line " + std::to_string(report.lines) + ": " + v.reason + ": " + line;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return report;
}

}  // namespace record_check
