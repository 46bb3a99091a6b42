#include "state/cache_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "filesys.h"
#include "state/table_keys.h"

namespace {

// A key holds no tab or line feed, a value no line feed, and neither is
// empty: anything else could not be read back.
bool can_save(const std::string& key, const std::string& value) {
    if (key.empty() || value.empty()) return false;
    for (char c : key) {
        if (c == '\t' || c == '\n') return false;
    }
    return std::memchr(value.data(), '\n', value.size()) == nullptr;
}

// Lines are gathered in memory and written in large pieces: the whole
// file is rewritten every cycle, and one fprintf per line cost more than
// the rest of a steady cycle on a host with thousands of results.
class CacheWriter {
public:
    explicit CacheWriter(std::FILE* file) : file_(file) { buffer_.reserve(kPiece + 4096); }

    void text(const char* keyword, const TextTable& table) {
        for (const auto& [key, value] : table) {
            if (!can_save(key, value)) continue;
            start(keyword, key);
            buffer_ += value.c_str();  // as "%s" wrote it: up to a NUL
            end();
        }
    }
    void number(const char* keyword, const NumberTable& table, const char* format = "%f") {
        for (const auto& [key, value] : table) {
            if (!can_save(key, "x")) continue;
            start(keyword, key);
            char digits[400];
            int length = std::snprintf(digits, sizeof digits, format, value);
            if (length > 0) buffer_.append(digits, std::min(static_cast<size_t>(length), sizeof digits - 1));
            end();
        }
    }
    void count(const char* keyword, const CountTable& table) {
        for (const auto& [key, value] : table) {
            if (!can_save(key, "x")) continue;
            start(keyword, key);
            buffer_ += std::to_string(value);
            end();
        }
    }
    // One "keyword<TAB>name" line per name, for the sections that hold
    // bare names; a name must not be empty or hold a tab or a line feed.
    template <typename Names>
    void names(const char* keyword, const Names& names) {
        for (const std::string& name : names) {
            if (!can_save("x", name) || name.find('\t') != std::string::npos) continue;
            buffer_ += keyword;
            buffer_ += '\t';
            buffer_ += name.c_str();
            end();
        }
    }
    void line(const std::string& text) {
        buffer_ += text;
        end();
    }
    // Writes what is left; false when any piece did not reach the file.
    bool finish() {
        write();
        return ok_;
    }

private:
    static constexpr size_t kPiece = 1 << 20;

    void start(const char* keyword, const std::string& key) {
        buffer_ += keyword;
        buffer_ += '\t';
        buffer_ += key.c_str();
        buffer_ += '\t';
    }
    void end() {
        buffer_ += '\n';
        if (buffer_.size() >= kPiece) write();
    }
    void write() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) ok_ = false;
        buffer_.clear();
    }

    std::FILE* file_;
    std::string buffer_;
    bool ok_ = true;
};

// strtok's way of taking the next token: skip leading delimiters, stop at
// the next one, and step past it.
const char* next_token(char*& cursor, const char* delimiters) {
    if (cursor == nullptr) return nullptr;
    cursor += std::strspn(cursor, delimiters);
    if (*cursor == '\0') {
        cursor = nullptr;
        return nullptr;
    }
    char* token = cursor;
    cursor += std::strcspn(cursor, delimiters);
    if (*cursor == '\0') {
        cursor = nullptr;
    } else {
        *cursor++ = '\0';
    }
    return token;
}

bool store_entry(Tables& t, const std::string& keyword, const std::string& key, const char* value) {
    static const std::pair<const char*, TextTable Tables::*> text_tables[] = {
        {"Delai", &Tables::Delai},     {"Check", &Tables::Check},       {"Conso", &Tables::Conso},
        {"Upload", &Tables::Upload},   {"Download", &Tables::Download}, {"Occupation", &Tables::Occupation},
        {"Result", &Tables::Result},   {"Duree", &Tables::Duree},       {"Dir", &Tables::Dir},
        {"Dl_app", &Tables::Dl_app},   {"Project", &Tables::Project},   {"App", &Tables::App},
        {"Platform", &Tables::Platform},
    };
    static const std::pair<const char*, NumberTable Tables::*> number_tables[] = {
        {"File", &Tables::File},
        {"Size_file_result", &Tables::Size_file_result},
        {"Ecart_releve", &Tables::Ecart_releve},
        {"Prochain_releve", &Tables::Prochain_releve},
        {"Run", &Tables::Run},
    };
    static const std::pair<const char*, CountTable Tables::*> count_tables[] = {
        {"Nb_file_result", &Tables::Nb_file_result},
        {"New wu", &Tables::New_wu},
    };
    for (const auto& [name, table] : text_tables)
        if (keyword == name) return (t.*table)[key] = value, true;
    for (const auto& [name, table] : number_tables)
        if (keyword == name) return (t.*table)[key] = std::atof(value), true;
    for (const auto& [name, table] : count_tables)
        if (keyword == name) return (t.*table)[key] = std::atoi(value), true;
    return false;
}

// Reads one line whole, whatever its length, with its line feed if it had one.
bool read_line(std::FILE* file, std::string& line) {
    line.clear();
    char piece[4096];
    while (std::fgets(piece, sizeof piece, file) != nullptr) {
        line.append(piece, std::strlen(piece));
        if (!line.empty() && line.back() == '\n') return true;
    }
    return !line.empty();
}

// A cache file written before the application tables named the project
// keys Dl_app by application name alone. Its value names the project, so
// the entry moves to its project's key when the Project table knows that
// name under one URL; otherwise it stays as read, still reported at the end.
// (App and Platform entries of such a file name no project at all; they
// stay as read and unused, and a lookup fills the project's own entry.)
void move_sizes_to_project_keys(Tables& t) {
    for (auto entry = t.Dl_app.begin(); entry != t.Dl_app.end();) {
        const std::string app = entry->first;
        if (!names_no_project(app)) {
            ++entry;
            continue;
        }
        const std::string project = entry->second.substr(0, entry->second.find(';'));
        const std::string* url = nullptr;
        int urls = 0;
        for (const auto& [project_url, name] : t.Project) {
            if (name == project) url = &project_url, ++urls;
        }
        if (urls != 1) {
            ++entry;
            continue;
        }
        t.Dl_app.emplace(app_key(*url, app), entry->second);  // an entry already there stays
        entry = t.Dl_app.erase(entry);
    }
}

}  // namespace

int save_cache(const std::string& cache_path, const Tables& t, const RunCounters& counters) {
    std::string temp_path = cache_path + ".new";
    std::FILE* file = boinc_fopen(temp_path.c_str(), "wb");
    if (file == nullptr) return 1;

    CacheWriter w(file);
    w.text("Delai", t.Delai);
    w.text("Check", t.Check);
    w.text("Conso", t.Conso);
    w.number("File", t.File);
    w.text("Upload", t.Upload);
    w.text("Download", t.Download);
    w.text("Occupation", t.Occupation);
    w.text("Result", t.Result);
    w.text("Duree", t.Duree);
    w.count("Nb_file_result", t.Nb_file_result);
    w.number("Size_file_result", t.Size_file_result);
    w.text("Dir", t.Dir);
    w.text("Dl_app", t.Dl_app);
    w.text("Project", t.Project);
    w.number("Ecart_releve", t.Ecart_releve);
    w.number("Prochain_releve", t.Prochain_releve);
    w.count("New wu", t.New_wu);
    w.names("New_wu_counted", t.New_wu_counted);
    w.line("Last_new_wu\t" + std::to_string(counters.last_new_wu));
    w.text("App", t.App);
    w.text("Platform", t.Platform);
    w.names("Active_project", t.Active_project);
    w.number("Run", t.Run, "%3f");

    bool written = w.finish();
    written = std::fflush(file) == 0 && !std::ferror(file) && written;
    written = (std::fclose(file) == 0) && written;
    if (!written || boinc_rename(temp_path.c_str(), cache_path.c_str()) != 0) {
        boinc_delete_file(temp_path.c_str());
        return 1;
    }
    return 0;
}

void load_cache(std::FILE* file, Tables& tables, RunCounters& counters) {
    std::string line;
    while (read_line(file, line)) {
        line.resize(std::strlen(line.c_str()));  // a C line ends at its first NUL
        char* cursor = &line[0];
        const char* keyword = next_token(cursor, "\t");
        const char* key = next_token(cursor, "\t");
        if (keyword == nullptr || key == nullptr) continue;
        if (std::strcmp(keyword, "Last_new_wu") == 0) {
            counters.last_new_wu = std::atoi(key);
        }
        const bool project = std::strcmp(keyword, "Active_project") == 0;
        if (project || std::strcmp(keyword, "New_wu_counted") == 0) {
            std::string name(key, std::strcspn(key, "\n"));
            if (name.empty()) continue;
            if (project) {
                tables.Active_project.push_back(name);  // a name read twice is listed twice
            } else {
                tables.New_wu_counted.insert(name);
            }
            continue;
        }
        const char* value = next_token(cursor, "\n");
        if (value == nullptr) continue;
        store_entry(tables, keyword, key, value);
    }
    move_sizes_to_project_keys(tables);
}
