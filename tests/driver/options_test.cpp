#include "driver/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct OptionCase {
    std::vector<const char*> argv;
    int32_t port;
    int32_t cycle_seconds;
    int32_t cycle_count;
    double credit;
    const char* data_dir;
    bool test_mode;
};

Settings parse(std::vector<const char*> argv) {
    Settings settings;
    settings.rpc_port = -99;  // parse_options starts from the defaults
    parse_options(static_cast<int>(argv.size()), argv.data(), settings);
    return settings;
}

TEST(Options, Table) {
    const OptionCase cases[] = {
        {{"taskscope"}, 31416, 60, 180, 7.0, "", false},
        {{"taskscope", "-c", "30", "-n", "10"}, 31416, 30, 10, 7.0, "", false},
        {{"taskscope", "-p", "1234", "-g", "2.5"}, 1234, 60, 180, 2.5, "", false},
        // Only the exact three bytes match.
        {{"taskscope", "-p=1234", "-port", "99", "-P", "5", "--p", "6", "-p5"}, 31416, 60, 180, 7.0, "", false},
        // A value that is a later option serves as both.
        {{"taskscope", "-n", "-t", "C:/data"}, 31416, 60, 0, 7.0, "C:/data", true},
        // A value equal to an earlier option is only a value.
        {{"taskscope", "-t", "-p"}, 31416, 60, 180, 7.0, "-p", true},
        {{"taskscope", "-t", "a", "-t", "b"}, 31416, 60, 180, 7.0, "b", true},
        // atoi and atof rules: leading blanks, sign, digits up to the first other character.
        {{"taskscope", "-p", "  42abc", "-c", "-5", "-n", "x", "-g", "abc"}, 42, -5, 0, 0.0, "", false},
        // The program name is examined like every other element.
        {{"-c", "15"}, 31416, 15, 180, 7.0, "", false},
        // An option with no value after it changes nothing.
        {{"taskscope", "-c", "20", "-p"}, 31416, 20, 180, 7.0, "", false},
        {{"taskscope", "-t"}, 31416, 60, 180, 7.0, "", false},
    };
    for (const OptionCase& c : cases) {
        std::string line;
        for (const char* arg : c.argv) line += std::string(arg) + " ";
        SCOPED_TRACE(line);
        Settings s = parse(c.argv);
        EXPECT_EQ(s.rpc_port, c.port);
        EXPECT_EQ(s.rpc_port_given, c.port != 31416);  // every "-p" with a value here names another port
        EXPECT_EQ(s.cycle_seconds, c.cycle_seconds);
        EXPECT_EQ(s.cycle_count, c.cycle_count);
        EXPECT_DOUBLE_EQ(s.credit_per_cycle, c.credit);
        EXPECT_EQ(s.data_dir, c.data_dir);
        EXPECT_EQ(s.test_mode, c.test_mode);
    }
}

}  // namespace
