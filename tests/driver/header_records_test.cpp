/*
 * Writes the header records to a temporary file and compares their text for two settings, then
 * checks the rounding of the fraction done.
 */
#include "driver/header_records.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

std::string header_for(int32_t cycle_count, int32_t cycle_seconds) {
    TempDir dir;
    TaskContext ctx;
    ctx.settings.cycle_count = cycle_count;
    ctx.settings.cycle_seconds = cycle_seconds;
    EXPECT_EQ(ctx.output.open(dir / "out", "wb"), 0);
    write_header_records(ctx, 2400);
    ctx.output.flush();
    std::string text = read_file(dir / "out");
    // Drop the message prefix of the first line, which carries the time.
    size_t method = text.find(" method 3;");
    return method == std::string::npos ? text : text.substr(method + 1);
}

TEST(HeaderRecords, DefaultsAndShortRun) {
    // The length is cycles times seconds: 180 * 60 = 10800, and below 10 * 30 = 300.
    EXPECT_EQ(header_for(180, 60), "method 3;2400\nLongueur_wu;10800\nCredit_cycle;7.000000;180\n");
    EXPECT_EQ(header_for(10, 30), "method 3;2400\nLongueur_wu;300\nCredit_cycle;7.000000;10\n");
}

TEST(HeaderRecords, FractionDoneInSinglePrecision) {
    // The divisor is one more than the cycle count, so 90 of 180 gives 90/181.
    EXPECT_EQ(fraction_done(90, 180), static_cast<double>(90.0f / 181.0f));
    EXPECT_NE(fraction_done(90, 180), 90.0 / 181.0);
    EXPECT_EQ(fraction_done(0, 180), 0.0);
}

}  // namespace
