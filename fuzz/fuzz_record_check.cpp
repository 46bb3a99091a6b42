// A whole output file through the validator's decision, record_check's
// own. A file it accepts must be one that ingest takes whole: no line
// refused (a last line without its line feed is refused by the one and
// left for later by the other, so it cannot be accepted). Checked at the
// real longest line, far beyond the fuzzer's inputs, and at a short one
// that they reach.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_decision.h"
#include "ingest/file_loader.h"
#include "scratch_dir.h"

namespace {

constexpr size_t kShortLine = 128;

// Written for ingest only when a decision accepts it.
const std::string& written(const std::string& text) {
    static const std::string path = scratch_dir::path("record-check") + "/output";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0)
        std::abort();
    return path;
}

void check(const std::string& text, size_t max_line) {
    const record_check::FileDecision decision = record_check::decide_file("output", text, max_line);
    if (decision.summary.empty()) std::abort();
    if (!decision.accepted) return;
    report::Batch batch;
    const report::LoadOutcome outcome = report::load_file(written(text), std::nullopt, batch, max_line);
    if (outcome.status != report::LoadStatus::Loaded || batch.files.size() != 1 || batch.files[0].bad_lines != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text, record_grammar::kMaxLine);
    check(text, kShortLine);
    return 0;
}
