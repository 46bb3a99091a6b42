/*
 * Brings the new bytes of one record file into a batch. The stored offset, held byte count and
 * head hash decide first whether the file is unchanged, grown or replaced, and only a new or grown
 * one is read. Its lines pass through the parser into the sink, which may hand back an unfinished
 * group at the end. The offset, counts and hash left in the file entry are what a later run starts
 * from, so they must agree with each other.
 */
#include "ingest/file_loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "ingest/line_reader.h"
#include "ingest/record_sink.h"
#include "ingest/text_clean.h"
#include "record_grammar.h"

namespace report {
namespace {

constexpr int64_t kHeadBytes = 4096;
constexpr size_t kExcerpt = 200;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// FNV-1a of a file's first min(4 KiB, length) bytes: tells a file that
// grew from one that was replaced.
std::string fnv_text(std::string_view bytes) {
    uint64_t h = 1469598103934665603ULL;
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Hashes up to `length` bytes, at most 4096, from the start of the file, and gives "" when the
// seek fails. It moves the file position, so the caller must seek again before reading on.
std::string head_hash(std::FILE* f, int64_t length) {
    char buf[kHeadBytes];
    size_t n = static_cast<size_t>(length < kHeadBytes ? length : kHeadBytes);
    if (std::fseek(f, 0, SEEK_SET) != 0) return "";
    n = std::fread(buf, 1, n, f);
    return fnv_text(std::string_view(buf, n));
}

// The first bytes of a file read from its start, kept from its lines as
// they go by, so that its hash needs no second read.
class Head {
public:
    // The line comes without its line feed, which is added back so that the kept bytes match the
    // file's. After an overlong line they no longer can, and hash() gives "" from then on.
    void take(std::string_view line, bool overlong) {
        if (broken_ || bytes_.size() >= kHeadBytes) return;
        if (overlong) broken_ = true;  // the line came back cut
        bytes_.append(line.substr(0, kHeadBytes - bytes_.size()));
        if (bytes_.size() < kHeadBytes) bytes_ += '\n';
    }
    // The hash of the first `length` bytes, or "" when they were not all kept.
    std::string hash(int64_t length) const {
        const size_t n = static_cast<size_t>(length < kHeadBytes ? length : kHeadBytes);
        return broken_ || n > bytes_.size() ? "" : fnv_text(std::string_view(bytes_).substr(0, n));
    }

private:
    std::string bytes_;
    bool broken_ = false;
};

LoadOutcome not_taken(FileEntry& entry, std::string problem) {
    entry.problem = problem;
    return {LoadStatus::NotTaken, std::move(problem)};
}

}  // namespace

LoadOutcome load_file(const std::string& path, const std::optional<StoredFile>& stored, Batch& batch,
                      size_t max_line) {
    const int64_t start = stored ? stored->ingested_bytes : 0;
    FileEntry entry;
    entry.path = clean_text(path);
    entry.start_offset = entry.new_offset = start;
    if (stored) {
        entry.head_hash = stored->head_hash;
        entry.host_id = stored->host_id;
    }
    const size_t index = batch.files.size();

    // An unchanged file is told by its size alone, without opening it: an
    // ingest of a fleet already taken costs a stat per file.
    struct stat st;
    // Held bytes lie past the stored offset and wait for more data, so with offset 1000 and 40
    // held bytes a size of 1000 or 1040 means nothing new.
    if (stored && stat(path.c_str(), &st) == 0 &&
        (st.st_size == start || st.st_size == start + stored->held_bytes))
        return {};
    FilePtr file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file || fstat(fileno(file.get()), &st) != 0) {
        LoadOutcome out = not_taken(entry, std::string("cannot read: ") + std::strerror(errno));
        batch.files.push_back(std::move(entry));
        return out;
    }
    const int64_t size = st.st_size;
    if (stored && (size == start || size == start + stored->held_bytes)) return {};
    // The stored hash covers the bytes up to the stored offset, so the same length is hashed here;
    // with offset 0 there is nothing to compare.
    if (size < start || (start > 0 && head_hash(file.get(), start) != stored->head_hash)) {
        LoadOutcome out = not_taken(entry, "changed since the last ingest other than by growing; kept as ingested then");
        batch.files.push_back(std::move(entry));
        return out;
    }
    batch.files.push_back(std::move(entry));
    // `e` refers into the vector, so nothing may be added to batch.files while it is in use.
    FileEntry& e = batch.files[index];

    if (std::fseek(file.get(), static_cast<long>(start), SEEK_SET) != 0)
        return not_taken(e, std::string("cannot read: ") + std::strerror(errno));
    LineReader reader(file.get(), start, max_line, size - start);
    RecordSink sink(batch, index, e.host_id, stored && start > 0 ? stored->p_model : std::string(),
                    own_result_of(path));
    record_grammar::Parser parser;
    record_grammar::Record record;
    std::string reason;
    std::string_view line;
    int64_t offset = 0;
    bool overlong = false;
    const int64_t first_line_no = stored ? stored->lines : 0;
    Head head;
    while (reader.next(line, offset, overlong)) {
        if (start == 0) head.take(line, overlong);
        ++e.lines;
        bool ok = !overlong && parser.parse(line, record, reason);
        if (overlong) reason = record_grammar::too_long(max_line);
        if (!ok) {
            sink.take_bad();
            if (e.bad_lines++ == 0)
                e.first_bad = "line " + std::to_string(first_line_no + e.lines) + ": " + reason + ": " +
                              clean_excerpt(line, kExcerpt);
            continue;
        }
        ++e.records;
        if (record.kind == record_grammar::Kind::LongueurWu) ++e.processes;
        if (record.kind == record_grammar::Kind::Cycle) ++e.cycles;
        batch.approx_bytes += line.size() + 64;
        sink.take(record, offset);
    }
    const int64_t tail = reader.tail_bytes();
    e.new_offset = reader.position();
    // An unfinished group at the end is given back: the offset returns to its start and its lines
    // leave the counts. With the reader at 1000, a group held from 900 and a tail of 20, the new
    // offset is 900 and 120 bytes are held.
    if (RecordSink::Held held = sink.finish(); held.offset >= 0) {
        e.new_offset = held.offset;
        e.lines -= held.lines;
        e.records -= held.lines;
    }
    e.held_bytes = reader.position() + tail - e.new_offset;
    e.host_id = sink.host_id();
    e.p_model = sink.p_model();
    // The hash must reach to the new offset, the length the next run checks. When reading began
    // further on, or the head was not fully kept, the file's start is read again, which is
    // possible only now that line reading is over.
    e.head_hash = start == 0 ? head.hash(e.new_offset) : "";
    if (e.head_hash.empty()) e.head_hash = head_hash(file.get(), e.new_offset);

    // The whole file is judged, not only its new part: one that grew reads
    // as if ingested at once.
    const int64_t all_records = e.records + (stored ? stored->records : 0);
    const int64_t all_bad_lines = e.bad_lines + (stored ? stored->bad_lines : 0);
    LoadOutcome out{LoadStatus::Loaded, "", e.new_offset - start, e.records};
    // The first condition that holds gives the message, which is also stored with the file. Bad
    // lines among good ones are told only to the user, below.
    if (reader.read_error()) {
        e.problem = out.message = std::string("read error: ") + std::strerror(errno);
    } else if (size == 0) {
        e.problem = out.message = "empty file";
    } else if (all_records == 0 && all_bad_lines > 0) {
        e.problem = out.message = "not a record file: no line fits a record kind";
    } else if (tail > 0) {
        e.problem = out.message = "last line has no line feed: " + std::to_string(tail) +
                                  " bytes left for a later ingest";
    } else if (e.held_bytes > 0) {
        e.problem = out.message = "ends in the middle of a result's records: " + std::to_string(e.held_bytes) +
                                  " bytes left for a later ingest";
    }
    if (e.bad_lines > 0 && out.message.empty())
        out.message = std::to_string(e.bad_lines) + " lines fit no record kind; first: " + *e.first_bad;
    return out;
}

}  // namespace report
