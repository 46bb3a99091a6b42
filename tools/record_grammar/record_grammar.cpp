/*
 * Turns a line of ";"-separated text into a record kind and a list of values, and builds a line
 * and whole-text check on top. Parser::parse routes the line by prefix, tab entry or kind word,
 * splits it into views and hands candidate patterns to Matcher, which fills the values when one
 * fits. The values point into the caller's line, so that line must stay alive and unchanged while
 * they are used. Parser owns the buffers for fields and failed positions and lends them to each
 * Matcher. classify keeps only the verdict, and check_text adds a length limit before calling it.
 */
#include "record_grammar.h"

#include <cstdint>

namespace record_grammar {
namespace {

// The sample types must stay last in a pattern: try_step lets them take all remaining fields and
// never looks at a later spec. The other types go on to the next spec through step.
enum class Type {
    Word,        // the exact text of `word`
    KeyedWord,   // `word`, "|", then a non-empty key (conso|W)
    Int,         // a 32-bit signed decimal integer
    IntOrEmpty,  // an integer, or nothing (a host id text)
    Fixed,       // "%f": digits, ".", six decimals
    FixedOrEmpty,  // "%f", or nothing (a figure the client did not give)
    General,     // a double in general format, exponents of three digits
    TimeText,    // a final time: the client's "%f" text, whole seconds, or nothing
    Empty,       // an empty field (a record ending with ";")
    Name,        // one non-empty field without ";" (result, platform, resources)
    Field,       // one field, possibly empty (plan class)
    Text,        // any text, ";" included; spans one or more fields
    TextNonEmpty,
    AppPair,     // application name, "|", user-friendly name; may span fields
    Samples,     // one or more integer fields; always last
    CheckSamples,  // one or more "C|K" fields of integers; always last
    GeneralSamples,  // one or more general-format fields; always last
};

struct Spec {
    Type type;
    const char* word = "";
};

using Pattern = std::vector<Spec>;

// False for an empty view, so callers need no separate test for missing digits.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Works on the magnitude without its sign, which is why the negative limit is one higher:
// "-2147483648" passes and "2147483648" does not.
bool is_int(std::string_view s) {
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    // At most ten digits remain, so the sum below stays under 10000000000 and cannot overflow an
    // int64_t.
    if (!all_digits(s) || s.size() > 10) return false;
    int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return negative ? v <= 2147483648LL : v <= 2147483647LL;
}

bool is_fixed(std::string_view s) {
    size_t dot = s.find('.');
    if (dot == std::string_view::npos || s.size() - dot != 7) return false;
    // In "-3.250000" the dot is at 2 and the size is 9, so seven characters remain from the dot
    // on, and the digits checked before it are "3". In "-.500000" that part is empty and the text
    // is refused.
    size_t start = (s[0] == '-') ? 1 : 0;
    return all_digits(s.substr(start, dot - start)) && all_digits(s.substr(dot + 1));
}

// "%g" with six significant digits, the exponent written with at least
// three digits: 12, -0.5, 345.5, 1.23457e+006.
bool is_general(std::string_view s) {
    // The sign goes first, so every position below counts from the mantissa's first digit.
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    size_t e = s.find('e');
    std::string_view mantissa = s.substr(0, e);
    size_t dot = mantissa.find('.');
    if (dot == std::string_view::npos) {
        if (!all_digits(mantissa)) return false;
    } else if (!all_digits(mantissa.substr(0, dot)) || !all_digits(mantissa.substr(dot + 1))) {
        return false;
    }
    if (e == std::string_view::npos) return true;
    std::string_view exponent = s.substr(e + 1);
    // Four is a sign and three digits: "+006" passes, "+06" does not. The size test comes first,
    // so exponent[0] exists.
    return exponent.size() >= 4 && (exponent[0] == '+' || exponent[0] == '-') && all_digits(exponent.substr(1));
}

bool is_check_sample(std::string_view s) {
    size_t bar = s.find('|');
    // Both halves may be negative. Anything after a second bar lands in the right half and makes
    // is_int fail.
    return bar != std::string_view::npos && is_int(s.substr(0, bar)) && is_int(s.substr(bar + 1));
}

bool sample_ok(Type t, std::string_view f) {
    // A type other than the first two is judged as a general number, so callers must pass one of
    // the three sample types.
    return t == Type::Samples ? is_int(f) : t == Type::CheckSamples ? is_check_sample(f) : is_general(f);
}

// Types that always take exactly one field.
bool single_ok(Type t, std::string_view f, std::string_view word) {
    switch (t) {
        case Type::Word: return f == word;
        case Type::KeyedWord:
            // The size test keeps f[word.size()] in range and demands a key: for "conso" a field
            // needs at least seven characters, as in "conso|2".
            return f.size() > word.size() + 1 && f.substr(0, word.size()) == word && f[word.size()] == '|';
        case Type::Int: return is_int(f);
        case Type::IntOrEmpty: return f.empty() || is_int(f);
        case Type::Fixed: return is_fixed(f);
        case Type::FixedOrEmpty: return f.empty() || is_fixed(f);
        case Type::General: return is_general(f);
        case Type::TimeText: return f.empty() || is_int(f) || is_fixed(f);
        case Type::Empty: return f.empty();
        case Type::Name: return !f.empty();
        case Type::Field: return true;
        // Text, AppPair and sample types are handled in try_step and do not come here.
        default: return false;
    }
}

// Finds a split of the fields that fits a pattern. Failed (spec, field)
// positions are remembered, so each is tried once.
class Matcher {
public:
    // Both arguments are borrowed and must outlive the matcher. `failed` is scratch space from the
    // caller, so its memory is reused from line to line.
    Matcher(const std::vector<std::string_view>& fields, std::vector<unsigned char>& failed)
        : fields_(fields), failed_(failed) {}

    // On success `values` holds one view per spec, in pattern order. A value is written only once
    // the rest of the pattern has fitted, and from there success passes straight up, so a failed
    // match leaves the slots empty.
    bool match(const Pattern& p, std::vector<std::string_view>& values) {
        pattern_ = &p;
        values.assign(p.size(), {});
        values_ = &values;
        // One row per spec and one column per field position. It must be cleared for each pattern,
        // since the same cell means another spec in the next one.
        failed_.assign(p.size() * (fields_.size() + 1), 0);
        return step(0, 0);
    }

private:
    const std::vector<std::string_view>& fields_;
    std::vector<unsigned char>& failed_;
    const Pattern* pattern_ = nullptr;
    std::vector<std::string_view>* values_ = nullptr;

    // Fields are views into one line, so pieces join back into a view.
    std::string_view joined(size_t from, size_t count) const {
        // Runs from the start of the first piece to the end of the last, with the ";" between them
        // included. This holds only while all fields come from one split of one line, and `count`
        // is at least 1.
        const std::string_view& last = fields_[from + count - 1];
        return {fields_[from].data(), static_cast<size_t>(last.data() + last.size() - fields_[from].data())};
    }

    // Wraps try_step with a memory of failures. Whether the specs from `pi` on fit the fields from
    // `fi` on depends on these two positions alone, so a failure found once holds however the
    // position is reached again.
    bool step(size_t pi, size_t fi) {
        const Pattern& p = *pattern_;
        // Must come before the lookup: the table has no row for the end of the pattern.
        if (pi == p.size()) return fi == fields_.size();
        if (fi == fields_.size()) return false;
        // With 4 fields a row has 5 cells, so spec 2 at field 3 is cell 13. The reference stays
        // valid through the recursion because the table is not resized during a match.
        unsigned char& failed = failed_[pi * (fields_.size() + 1) + fi];
        if (failed) return false;
        if (try_step(p[pi], pi, fi)) return true;
        failed = 1;
        return false;
    }

    bool try_step(const Spec& spec, size_t pi, size_t fi) {
        const size_t left = fields_.size() - fi;
        std::string_view& value = (*values_)[pi];
        switch (spec.type) {
            case Type::Text:
            case Type::TextNonEmpty:
            case Type::AppPair:
                // Shortest text first. With the cap and the failure table, a pattern tries at most
                // specs times fields times kMaxTextPieces texts; a text of more pieces is refused
                // even if it would fit.
                for (size_t n = 1; n <= left && n <= kMaxTextPieces; ++n) {
                    std::string_view text = joined(fi, n);
                    size_t bar = text.find('|');
                    // AppPair needs a bar with something before it; the name after the bar may be
                    // empty.
                    bool ok = spec.type == Type::Text || (spec.type == Type::TextNonEmpty && !text.empty()) ||
                              (spec.type == Type::AppPair && bar != std::string_view::npos && bar > 0);
                    if (ok && step(pi + 1, fi + n)) {
                        value = text;
                        return true;
                    }
                }
                return false;
            case Type::Samples:
            case Type::CheckSamples:
            case Type::GeneralSamples:
                for (size_t i = fi; i < fields_.size(); ++i)
                    if (!sample_ok(spec.type, fields_[i])) return false;
                // The samples come back as one view, such as "3;5;8"; whoever needs the numbers
                // must split it again.
                value = joined(fi, left);
                return true;
            default:
                // The field is checked before recursing, so a wrong word or number ends this
                // branch at once.
                if (!single_ok(spec.type, fields_[fi], spec.word) || !step(pi + 1, fi + 1)) return false;
                value = fields_[fi];
                return true;
        }
    }
};

// Clearing keeps the vector's capacity for the next line. The result has at least one field, an
// empty one for an empty line, and a trailing ";" adds an empty last field.
void split(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    for (;;) {
        size_t semi = line.find(';');
        fields.push_back(line.substr(0, semi));
        if (semi == std::string_view::npos) return;
        line.remove_prefix(semi + 1);
    }
}

// The left pattern is a copy, so `descriptor` itself stays as it is when patterns are built from
// it.
Pattern operator+(Pattern a, const Pattern& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The result descriptor: processor model; project; application|name; platform; plan class.
const Pattern descriptor = {{Type::TextNonEmpty}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Name}, {Type::Field}};

// A figure of the client's, "%f" or empty.
const Spec figure = {Type::FixedOrEmpty};

// Ties a layout to the enumerator that parse reports; kind_name supplies the printed text
// separately.
struct KindPattern {
    Kind kind;
    Pattern pattern;
};

// Every kind that starts with a time field, then its kind word. Kinds
// sharing a word are tried in order, the first that fits names the line.
const std::vector<KindPattern>& timed_kinds() {
    // The order of specs is also the order of Record::values, so inserting a spec shifts the
    // positions its readers use. In an upload the descriptor fills values 2 to 6, in a resources
    // record values 3 to 7. Value 1 is the whole second field, key included, and its spec must
    // carry the word parse compares. A download line ending "12.500000;" is one field short for
    // Download and falls through to DownloadIncomplete.
    static const std::vector<KindPattern> kinds = {
        {Kind::Delai, {{Type::Int}, {Type::Word, "delai"}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Empty}, {Type::Int}, {Type::Int}}},
        {Kind::Resources, Pattern{{Type::Int}, {Type::Word, "resources"}, {Type::Name}} + descriptor + Pattern{{Type::Name}}},
        {Kind::Version, {{Type::Int}, {Type::Word, "version"}, {Type::Name}, {Type::Int}}},
        {Kind::Limits, {{Type::Int}, {Type::Word, "limits"}, {Type::Name}, figure, figure, figure, figure, figure}},
        {Kind::ActiveProject, {{Type::Int}, {Type::Word, "active_project"}, {Type::TextNonEmpty}, {Type::TextNonEmpty}, {Type::Int}, {Type::Int}, {Type::IntOrEmpty}}},
        {Kind::Upload, Pattern{{Type::Int}, {Type::Word, "upload"}} + descriptor + Pattern{{Type::Fixed}, {Type::TimeText}}},
        {Kind::Download, {{Type::Int}, {Type::Word, "download"}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Fixed}, {Type::Field}, {Type::TimeText}}},
        {Kind::DownloadIncomplete, {{Type::Int}, {Type::Word, "download"}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Fixed}, {Type::Empty}}},
        {Kind::Conso, Pattern{{Type::Int}, {Type::KeyedWord, "conso"}} + descriptor + Pattern{{Type::Samples}}},
        {Kind::Check, Pattern{{Type::Int}, {Type::KeyedWord, "check"}} + descriptor + Pattern{{Type::CheckSamples}}},
        {Kind::Occupation, Pattern{{Type::Int}, {Type::Word, "occupation"}} + descriptor + Pattern{{Type::GeneralSamples}}},
        {Kind::Duree, Pattern{{Type::Int}, {Type::KeyedWord, "duree"}} + descriptor + Pattern{{Type::TimeText}, {Type::TimeText}, {Type::Empty}}},
        {Kind::Failure, {{Type::Int}, {Type::Word, "failure"}, {Type::Name}, {Type::Int}, {Type::IntOrEmpty}, {Type::Fixed}, {Type::Fixed}}},
        {Kind::RunFinishResources, Pattern{{Type::Int}, {Type::Word, "run"}, {Type::Name}} + descriptor + Pattern{{Type::Int}, {Type::Name}, {Type::Empty}}},
        {Kind::RunFinish, Pattern{{Type::Int}, {Type::Word, "run"}, {Type::Name}} + descriptor + Pattern{{Type::Int}, {Type::Empty}}},
        {Kind::RunClosingResources, Pattern{{Type::Int}, {Type::Word, "run"}, {Type::Name}} + descriptor + Pattern{{Type::Int}, {Type::Name}}},
        {Kind::RunClosing, Pattern{{Type::Int}, {Type::Word, "run"}, {Type::Name}} + descriptor + Pattern{{Type::Int}}},
        {Kind::NewWu, {{Type::Int}, {Type::Word, "New_wu"}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Int}}},
        {Kind::DlApp, {{Type::Int}, {Type::Word, "Dl_app"}, {Type::TextNonEmpty}, {Type::AppPair}, {Type::Fixed}, {Type::Empty}}},
        {Kind::Fin, {{Type::Int}, {Type::Word, "fin"}, {Type::Name}, {Type::Field}}},
    };
    return kinds;
}

// Kinds whose first field is their kind word.
const std::vector<KindPattern>& untimed_kinds() {
    // The words here are all different, so parse gives up after the first entry whose word agrees.
    // In "p_model;A;B;8;4" the text first takes "A", fails because "B" is no integer, and then
    // takes "A;B".
    static const std::vector<KindPattern> kinds = {
        {Kind::LongueurWu, {{Type::Word, "Longueur_wu"}, {Type::Int}}},
        {Kind::CreditCycle, {{Type::Word, "Credit_cycle"}, {Type::Fixed}, {Type::Int}}},
        {Kind::Hostid, {{Type::Word, "hostid"}, {Type::Int}}},
        {Kind::PModel, {{Type::Word, "p_model"}, {Type::TextNonEmpty}, {Type::Int}, {Type::Int}}},
        {Kind::Edd, {{Type::Word, "edd"}, {Type::TextNonEmpty}, {Type::Text}}},
        {Kind::Gpu, {{Type::Word, "GPU"}, {Type::TextNonEmpty}, {Type::Int}, {Type::Text}, {Type::Int}, {Type::Int}, {Type::Int}}},
        {Kind::Projet, {{Type::Word, "projet"}, {Type::TextNonEmpty}, {Type::TextNonEmpty}}},
    };
    return kinds;
}

// The diagnostic prefix "HH:MM:SS (pid):" and the blank after it; returns
// the length taken, 0 when the line does not start with it.
size_t prefix_length(std::string_view line) {
    // Makes the fixed positions readable. In "08:15:30 (42): method 3;7" `close` is 12 and the
    // result 15, where "method" begins. An empty pid fails all_digits.
    if (line.size() < 13) return 0;
    for (size_t i : {0, 1, 3, 4, 6, 7})
        if (line[i] < '0' || line[i] > '9') return 0;
    if (line[2] != ':' || line[5] != ':' || line.substr(8, 2) != " (") return 0;
    size_t close = line.find("): ", 10);
    if (close == std::string_view::npos || !all_digits(line.substr(10, close - 10))) return 0;
    return close + 3;
}

}  // namespace

// The returned literals live as long as the program. They also serve as keys of
// FileReport::counts, so two kinds with the same text would be counted together.
const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::MethodLine: return "method 3";
        case Kind::Cycle: return "cycle";
        case Kind::LongueurWu: return "Longueur_wu";
        case Kind::CreditCycle: return "Credit_cycle";
        case Kind::Hostid: return "hostid";
        case Kind::PModel: return "p_model";
        case Kind::Edd: return "edd";
        case Kind::Gpu: return "GPU";
        case Kind::Delai: return "delai";
        case Kind::Resources: return "resources";
        case Kind::Version: return "version";
        case Kind::Limits: return "limits";
        case Kind::ActiveProject: return "active_project";
        case Kind::Projet: return "projet";
        case Kind::Upload: return "upload";
        case Kind::Download: return "download";
        case Kind::DownloadIncomplete: return "download (not completed)";
        case Kind::Conso: return "conso";
        case Kind::Check: return "check";
        case Kind::Occupation: return "occupation";
        case Kind::Duree: return "duree";
        case Kind::Failure: return "failure";
        case Kind::RunFinishResources: return "run (finish, resources)";
        case Kind::RunFinish: return "run (finish)";
        case Kind::RunClosingResources: return "run (closing, resources)";
        case Kind::RunClosing: return "run (closing)";
        case Kind::NewWu: return "New_wu";
        case Kind::DlApp: return "Dl_app";
        case Kind::Activetask: return "Activetask";
        case Kind::Fin: return "fin";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

// On success `reason` is left as it was. On failure `reason` is set, but `record` may keep its
// earlier kind and have its values overwritten, so read it only after true.
bool Parser::parse(std::string_view line, Record& record, std::string& reason) {
    if (size_t p = prefix_length(line)) {
        std::string_view rest = line.substr(p);
        // is_int has already proved that a character follows "cycle", so rest[5] exists; the last
        // test refuses a negative number, which a method line may have.
        if (rest.substr(0, 5) == "cycle" && is_int(rest.substr(5)) && rest[5] != '-') {
            record.kind = Kind::Cycle;
            // Only the number is kept, without the word before it.
            record.values.assign(1, rest.substr(5));
            return true;
        }
        if (rest.substr(0, 9) == "method 3;" && is_int(rest.substr(9))) {
            record.kind = Kind::MethodLine;
            record.values.assign(1, rest.substr(9));
            return true;
        }
        reason = "prefixed line is neither a cycle nor a method line";
        return false;
    }
    static constexpr std::string_view activetask = "Activetask\t";
    if (line.substr(0, activetask.size()) == activetask) {
        // The split starts after the tab, so value 0 is the first descriptor text and not a time
        // or a kind word.
        split(line.substr(activetask.size()), fields_);
        static const Pattern entry = descriptor + Pattern{{Type::Name}};
        if (Matcher(fields_, failed_).match(entry, record.values)) {
            record.kind = Kind::Activetask;
            return true;
        }
        reason = "Activetask entry is not a result descriptor and a resources text";
        return false;
    }

    split(line, fields_);
    if (fields_.size() >= 2 && is_int(fields_[0])) {
        // Drops the key, so "check|7" finds the check entry, whose KeyedWord then tests the full
        // field.
        std::string_view word = fields_[1].substr(0, fields_[1].find('|'));
        bool known = false;
        for (const KindPattern& k : timed_kinds()) {
            // Several entries may share a word, so a failed match goes on to the next one instead
            // of returning.
            if (word != k.pattern[1].word) continue;
            known = true;
            if (Matcher(fields_, failed_).match(k.pattern, record.values)) {
                record.kind = k.kind;
                return true;
            }
        }
        // `known` tells a familiar word with wrong fields from a word that no entry has.
        reason = known ? "fields do not fit the " + std::string(word) + " record"
                       : "unknown record kind '" + std::string(word) + "'";
        return false;
    }
    for (const KindPattern& k : untimed_kinds()) {
        if (fields_[0] != k.pattern[0].word) continue;
        if (Matcher(fields_, failed_).match(k.pattern, record.values)) {
            record.kind = k.kind;
            return true;
        }
        reason = "fields do not fit the " + std::string(fields_[0]) + " record";
        return false;
    }
    reason = "no record kind starts like this";
    return false;
}

Verdict classify(const std::string& line) {
    // One parser per thread keeps its buffers between calls without a lock. Views left from an
    // earlier line are cleared by split before they are read again.
    thread_local Parser parser;
    Record record;
    std::string reason;
    if (parser.parse(line, record, reason)) return {true, kind_name(record.kind), ""};
    return {false, "", reason};
}

std::string too_long(size_t max_line) { return "line longer than " + std::to_string(max_line) + " bytes"; }

// The limit counts a line's bytes without its line feed; a line of exactly `max_line` bytes is
// still classified.
FileReport check_text(const std::string& text, size_t max_line) {
    constexpr size_t kShown = 200;  // of an overlong line
    FileReport report;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        ++report.lines;
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool overlong = line.size() > max_line;
        // The order matters: an unterminated last line gets that reason even when it is also too
        // long, and an overlong line never reaches the matcher.
        Verdict v = end == std::string::npos ? Verdict{false, "", "last line has no line feed"}
                    : overlong               ? Verdict{false, "", too_long(max_line)}
                                             : classify(line);
        if (v.ok) {
            ++report.counts[v.kind];
        } else if (report.bad_lines++ == 0) {
            // An overlong line is cut to kShown bytes, so the report stays small however long the
            // line was; other lines are shown whole.
            report.first_bad = "line " + std::to_string(report.lines) + ": " + v.reason + ": " +
                               (overlong ? line.substr(0, kShown) + "..." : line);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return report;
}

}  // namespace record_grammar
