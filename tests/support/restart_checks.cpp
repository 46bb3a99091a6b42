/*
 * Checks what a stopped task leaves on disk, first as raw text and then through the task's own
 * loaders. The cache and checkpoint checks use EXPECT macros, so a bad file marks the test failed
 * but is still loaded and its contents returned. finish_group_present instead reports through its
 * result and why, leaving the verdict to the caller.
 */
#include "support/restart_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "state/cache_file.h"
#include "state/checkpoint.h"
#include "support/finishing_client.h"
#include "support/temp_dir.h"

namespace {

// A cache line starting with a word outside this set fails load_cache_checked, so a new keyword in
// the cache format has to be added here too.
const std::set<std::string>& cache_keywords() {
    static const std::set<std::string> keywords = {
        "Delai",    "Check",   "Conso",        "File",           "Upload",          "Download",
        "Occupation", "Result", "Duree",       "Nb_file_result", "Size_file_result", "Dir",
        "Dl_app",   "Project", "Ecart_releve", "Prochain_releve", "New wu",         "New_wu_counted",
        "Last_new_wu", "App",  "Platform",     "Active_project", "Run"};
    return keywords;
}

}  // namespace

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Tables load_cache_checked(const std::string& path) {
    Tables tables;
    const std::string text = read_file(path);
    // An empty file passes this check but fails the Last_new_wu one below.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "cache file ends mid-line";
    bool has_last_new_wu = false;
    for (const std::string& line : lines_of(text)) {
        // Without a tab, find gives npos and the whole line is taken as the keyword, so a line cut
        // inside its keyword is caught.
        const std::string keyword = line.substr(0, line.find('\t'));
        EXPECT_EQ(cache_keywords().count(keyword), 1u) << "cache line: " << line;
        has_last_new_wu |= keyword == "Last_new_wu";
    }
    EXPECT_TRUE(has_last_new_wu) << text;
    RunCounters counters;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        load_cache(file, tables, counters);
        std::fclose(file);
    }
    return tables;
}

RunCounters load_checkpoint_checked(const std::string& path) {
    const std::string text = read_text_file(path);
    const std::vector<std::string> lines = lines_of(text);
    std::error_code error;
    // The line count is tested first, so back() is never called on empty text. The error_code
    // overload of file_size keeps a missing file from throwing while the message is built.
    EXPECT_TRUE(lines.size() == 3 && text.back() == '\n')
        << "checkpoint of " << std::filesystem::file_size(path, error) << " bytes: " << text;
    for (const std::string& line : lines)
        EXPECT_TRUE(!line.empty() && line.find_first_not_of("-0123456789") == std::string::npos)
            << "checkpoint line: " << line;
    RunCounters counters;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        load_checkpoint(file, counters);
        std::fclose(file);
    }
    return counters;
}

// Goes through every line rather than stopping at the first match, because a restarted task may
// write the same group twice and each copy has to be right.
bool finish_group_present(const std::vector<std::string>& lines, int i, std::string& why) {
    const std::string duree = ";duree|" + FinishingClient::wu(i) + ";";
    const std::string times = ";" + FinishingClient::cpu_text(i) + ";" + FinishingClient::elapsed_text(i) + ";";
    bool found = false;
    for (size_t at = 0; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        if (line.find(duree) == std::string::npos) continue;
        // The size test comes first because the subtraction is unsigned and would wrap on a line
        // shorter than times.
        if (line.size() < times.size() || line.compare(line.size() - times.size(), times.size(), times) != 0) {
            why = "duree with other times: " + line;
            return false;
        }
        // Only a run record of another result is an error; a duree on the last line, or one
        // followed by some other kind of record, passes.
        if (at + 1 < lines.size() && lines[at + 1].find(";run;" + FinishingClient::name(i) + ";") == std::string::npos &&
            lines[at + 1].find(";run;") != std::string::npos) {
            why = "duree followed by another result's run: " + lines[at + 1];
            return false;
        }
        found = true;
    }
    if (!found) why = "no duree record for " + FinishingClient::name(i);
    return found;
}
