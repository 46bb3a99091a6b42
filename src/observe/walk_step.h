// What a step of the walk over active results tells the walk to do next,
// and the key the walk files a result's run under.
#pragma once

#include <string>

#include "state/tables.h"

enum class WalkStep {
    go_on,        // carry on with this result
    next_result,  // leave this result, walk on
    end_walk,     // the client state is not available: stop the walk
};

// run_key: result name ";" its result descriptor (the Result entry).
inline std::string run_key_of(const Tables& tables, const std::string& result_name) {
    auto found = tables.Result.find(result_name);
    return result_name + ";" + (found == tables.Result.end() ? std::string() : found->second);
}
