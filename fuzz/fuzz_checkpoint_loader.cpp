// Any checkpoint file loads without fault.
#include <cstdint>
#include <cstdio>

#include "state/checkpoint.h"

// Hands the raw input to load_checkpoint as an in-memory read stream, skipping any input for which
// fmemopen returns null.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (input == nullptr) return 0;
    RunCounters counters;
    load_checkpoint(input, counters);
    std::fclose(input);
    return 0;
}
