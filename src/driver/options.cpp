/*
 * Reads the command line in one pass over settings reset to their defaults, so the last of a
 * repeated option wins.
 */
#include "driver/options.h"

#include <cstdlib>
#include <cstring>

void parse_options(int argc, const char* const* argv, Settings& settings) {
    settings = Settings();
    for (int i = 0; i < argc; ++i) {
        const char* current = argv[i];
        // Takes the value of the option `current` matched, or stops the pass
        // when the command line ends there.
        auto take_value = [&]() {
            // Moves the loop's own index, so the next pass starts after the value. With "-p -c
            // 60", -p takes "-c" as port 0, then the -c test matches that same string and takes
            // 60.
            ++i;
            current = i < argc ? argv[i] : nullptr;
            return current != nullptr;
        };
        auto is = [&](const char* option) { return current != nullptr && std::strcmp(current, option) == 0; };

        if (is("-p") && take_value()) {
            settings.rpc_port = std::atoi(current);
            settings.rpc_port_given = true;
        }
        if (is("-c") && take_value()) settings.cycle_seconds = std::atoi(current);
        if (is("-n") && take_value()) settings.cycle_count = std::atoi(current);
        if (is("-g") && take_value()) settings.credit_per_cycle = std::atof(current);
        if (is("-t") && take_value()) {
            settings.data_dir = current;
            settings.test_mode = true;
        }
    }
}
