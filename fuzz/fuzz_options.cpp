// Any command line parses without fault; NUL bytes separate the arguments.
#include <cstdint>
#include <string>
#include <vector>

#include "driver/options.h"

// Splits the input at NUL bytes into an argument list and runs parse_options on it, checking
// nothing it yields.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // Added even when empty: "a", NUL gives "a" and "", and an empty input gives one empty
    // argument.
    args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    Settings settings;
    parse_options(static_cast<int>(argv.size()), argv.data(), settings);
    return 0;
}
