// Any bytes as lines of an output file, through the record grammar. A line
// that fits a kind gives values that are pieces of the line, in order, which
// join back into the line; classify() agrees with the parser; a whole
// file's count of lines adds up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "record_grammar.h"

namespace {

using record_grammar::Kind;

void require(bool holds) {
    if (!holds) std::abort();
}

// The part of the line the values cover: after the diagnostic prefix of a
// cycle or method line (their value is the number at the end), after the
// tab of an Activetask line, the whole line otherwise.
std::string_view covered(std::string_view line, const record_grammar::Record& record) {
    if (record.kind == Kind::Cycle || record.kind == Kind::MethodLine)
        return line.substr(line.size() - record.values.at(0).size());
    if (record.kind == Kind::Activetask) return line.substr(line.find('\t') + 1);
    return line;
}

void check_line(record_grammar::Parser& parser, std::string_view line) {
    record_grammar::Record record;
    std::string reason;
    const bool ok = parser.parse(line, record, reason);
    const record_grammar::Verdict verdict = record_grammar::classify(std::string(line));
    require(verdict.ok == ok);
    if (!ok) {
        require(!reason.empty() && verdict.reason == reason);
        return;
    }
    require(verdict.kind == record_grammar::kind_name(record.kind) && !record.values.empty());
    const std::string_view whole = covered(line, record);
    std::string joined;
    const char* next = whole.data();
    for (size_t i = 0; i < record.values.size(); ++i) {
        const std::string_view v = record.values[i];
        // Views into the line, in order, one ";" apart.
        require(v.data() == next && v.data() + v.size() <= whole.data() + whole.size());
        next = v.data() + v.size() + 1;
        joined += std::string(v) + (i + 1 < record.values.size() ? ";" : "");
    }
    require(joined == whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    record_grammar::Parser parser;  // reused across lines, as ingest does
    int lines = 0;
    for (size_t start = 0; start < text.size(); ++lines) {
        const size_t end = text.find('\n', start);
        check_line(parser, std::string_view(text).substr(start, end - start));
        if (end == std::string::npos) {
            ++lines;
            break;
        }
        start = end + 1;
    }
    const record_grammar::FileReport report = record_grammar::check_text(text);
    int counted = 0;
    for (const auto& [kind, count] : report.counts) counted += count;
    require(report.lines == lines && counted + report.bad_lines == lines);
    require((report.bad_lines == 0) == report.first_bad.empty());
    return 0;
}
