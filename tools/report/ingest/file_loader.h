// Loads the part of one output file that the database does not hold yet
// into a batch: from the stored offset to the last complete line. A file
// that changed other than by growing is left as it was ingested.
#pragma once

#include <optional>
#include <string>

#include "db/batch.h"
#include "db/store.h"
#include "record_grammar.h"

namespace report {

enum class LoadStatus {
    Unchanged,   // nothing new; the batch is untouched
    Loaded,      // its new part is in the batch (`message` may note a problem)
    NotTaken,    // unreadable or replaced; the batch holds only the problem
};

struct LoadOutcome {
    LoadStatus status = LoadStatus::Unchanged;
    std::string message;  // for the user, when there is something to say
    int64_t bytes = 0;    // read
    int64_t records = 0;
};

// The file is stored under clean_text(path): the same key for every database.
LoadOutcome load_file(const std::string& path, const std::optional<StoredFile>& stored, Batch& batch,
                      size_t max_line = record_grammar::kMaxLine);

}  // namespace report
