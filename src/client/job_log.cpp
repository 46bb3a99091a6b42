/*
 * Builds the path of a project's job log, parses its lines and collects the latest line of each
 * result. The reader goes through the file in blocks from the end, joins lines that a block
 * boundary cut, and passes each to the parser. It stops at the first parsed line older than the
 * limit, which relies on the log being in time order.
 */
#include "client/job_log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "state/number_text.h"
#include "storage/data_dir.h"

namespace {

// A name is at most 255 bytes in the client; the rest is seven numbers.
constexpr size_t kLongestLine = 4096;
constexpr size_t kBlockBytes = 64 * 1024;

// Runs of blanks give no empty words, and a carriage return counts as a blank, so lines ending in
// CR LF parse too.
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\r' || line[at] == '\t')) ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\r' && line[end] != '\t') ++end;
        if (end > at) words.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

std::string job_log_path(const std::string& data_dir, const std::string& master_url) {
    const std::string name = project_file_name(master_url);
    if (!is_plain_file_name(name)) return std::string();
    return data_dir + "/job_log_" + name + ".txt";
}

bool parse_job_log_line(std::string_view line, std::string& name, JobLogTimes& times) {
    const std::vector<std::string> words = words_of(line);
    // The time, then pairs of a key and its value.
    if (words.size() < 3 || words.size() % 2 == 0 || !read_number(words[0], times.logged_at)) return false;
    // Keys may come in any order, unknown ones are skipped, and a repeated key keeps its last
    // value. A line cut after a whole pair still has an odd word count, but is refused below for
    // the key it lacks.
    const std::string* cpu = nullptr;
    const std::string* elapsed = nullptr;
    const std::string* status = nullptr;
    const std::string* result = nullptr;
    for (size_t i = 1; i + 1 < words.size(); i += 2) {
        const std::string& key = words[i];
        if (key == "ct") cpu = &words[i + 1];
        else if (key == "et") elapsed = &words[i + 1];
        else if (key == "es") status = &words[i + 1];
        else if (key == "nm") result = &words[i + 1];
    }
    double cpu_seconds = 0.0;
    double elapsed_seconds = 0.0;
    if (!cpu || !elapsed || !status || !result || !read_number(*cpu, cpu_seconds) ||
        !read_number(*elapsed, elapsed_seconds) || !read_integer(*status, times.exit_status))
        return false;
    // Set only once all the numbers have been read; on failure the logged time may already have
    // been overwritten.
    name = *result;
    times.cpu = time_text(cpu_seconds);
    times.elapsed = time_text(elapsed_seconds);
    return true;
}

std::unordered_map<std::string, JobLogTimes> read_job_log(const std::string& path, double oldest) {
    std::unordered_map<std::string, JobLogTimes> latest;
    std::ifstream file(path, std::ios::binary);
    if (!file) return latest;
    file.seekg(0, std::ios::end);
    std::streamoff position = file.tellg();
    // Covers an empty file and a failed tellg, which gives -1.
    if (position <= 0) return latest;

    // Lines come out last first; the first line met for a name is its latest.
    // Returns false once a line is older than what is sought.
    auto take = [&](std::string_view line) {
        std::string name;
        JobLogTimes times;
        if (!parse_job_log_line(line, name, times)) return true;
        if (times.logged_at < oldest) return false;
        latest.emplace(std::move(name), std::move(times));
        return true;
    };

    // `partial` holds the start of the line that the block read last cut:
    // the bytes after the earliest line feed seen so far.
    std::string partial;
    // Stays set until the line feed before an overlong line is reached, so that the rest of that
    // line is not taken for a line of its own.
    bool partial_too_long = false;
    std::vector<char> block(kBlockBytes);
    while (position > 0) {
        // The block nearest the start may be shorter: 150000 bytes are read as 65536, 65536 and
        // 18928.
        const std::streamoff count = std::min<std::streamoff>(position, kBlockBytes);
        position -= count;
        file.seekg(position);
        if (!file.read(block.data(), count)) return latest;
        // One past the last byte of the block not yet handed on. For "A\nB\n" it goes from 4 to 3
        // to 1, giving an empty line, then "B", and leaving "A" in partial.
        size_t end = static_cast<size_t>(count);
        for (size_t i = end; i-- > 0;) {
            if (block[i] != '\n') continue;
            if (!partial_too_long && end - (i + 1) + partial.size() <= kLongestLine) {
                partial.insert(0, block.data() + i + 1, end - (i + 1));
                if (!take(partial)) return latest;
            }
            partial.clear();
            partial_too_long = false;
            end = i;
        }
        if (!partial_too_long && end + partial.size() <= kLongestLine) {
            partial.insert(0, block.data(), end);
        } else {
            partial.clear();
            partial_too_long = true;
        }
    }
    // The file's first line has no line feed before it, so the loop never hands it on.
    if (!partial_too_long) take(partial);
    return latest;
}
