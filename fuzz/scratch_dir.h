// A fuzz target's own directory for its files: made at the first call and
// removed with everything in it when the fuzzer exits. One per process.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace scratch_dir {

// `name` tells the targets' directories apart in /tmp.
// Never destroyed: the removal at exit runs after static destructors.
inline const std::string& path(const std::string& name) {
    static const std::string* made = [&] {
        auto* pattern = new std::string("/tmp/fuzz-" + name + "-XXXXXX");
        if (mkdtemp(&(*pattern)[0]) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*made, ignored);
        });
        return pattern;
    }();
    return *made;
}

}  // namespace scratch_dir
