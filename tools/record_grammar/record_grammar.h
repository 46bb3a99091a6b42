// The grammar of the task's output file: every line is one of the record
// kinds with the right fields. Texts may hold ";" (project names, processor
// models), so a text field may span several ";"-separated pieces; the
// matcher tries every split (a text spans at most kMaxTextPieces pieces,
// which keeps a hostile line from costing more than linear time).
// Shared by record_check and taskscope-report's ingest.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace record_grammar {

constexpr size_t kMaxTextPieces = 64;

// The longest line a record may be. Ingest reads files in bounded memory
// and refuses longer lines, so record_check refuses them too: a file the
// validator accepts is ingested whole.
constexpr size_t kMaxLine = 1 << 20;

// Why a line longer than `max_line` is refused, for both.
std::string too_long(size_t max_line);

enum class Kind {
    MethodLine, Cycle, LongueurWu, CreditCycle, Hostid, PModel, Edd, Gpu,
    Delai, Resources, Version, Limits, ActiveProject, Projet,
    Upload, Download, DownloadIncomplete, Conso, Check, Occupation, Duree, Failure,
    RunFinishResources, RunFinish, RunClosingResources, RunClosing,
    NewWu, DlApp, Activetask, Fin,
};

// "conso", "run (finish, resources)", ...: the names record_check prints.
const char* kind_name(Kind kind);

// One parsed line: its kind and one value per field of its layout, a text
// spanning several pieces given whole (views into the line).
struct Record {
    Kind kind = Kind::Cycle;
    std::vector<std::string_view> values;
};

// Parses lines; keeps its work space between lines, so reuse one.
class Parser {
public:
    // True when `line` (without its line feed) fits a kind; otherwise
    // `reason` says why not.
    bool parse(std::string_view line, Record& record, std::string& reason);

private:
    std::vector<std::string_view> fields_;
    std::vector<unsigned char> failed_;
};

struct Verdict {
    bool ok = false;
    std::string kind;    // the record kind, when ok
    std::string reason;  // why the line fits no kind, when not ok
};

// Classifies one line (without its line feed).
Verdict classify(const std::string& line);

struct FileReport {
    std::map<std::string, int> counts;  // per record kind
    int lines = 0;
    int bad_lines = 0;
    std::string first_bad;  // "line N: reason: text" of the first bad line
};

// Checks a whole file's text; a last line without its line feed is bad,
// and so is a line longer than `max_line`.
FileReport check_text(const std::string& text, size_t max_line = kMaxLine);

}  // namespace record_grammar
