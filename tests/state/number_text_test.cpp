/*
 * Pins the exact text and rounding of the number helpers, where a changed digit or exponent width
 * counts as a failure.
 */
#include "state/number_text.h"

#include <gtest/gtest.h>

namespace {

TEST(NumberText, Doubles) {
    // Six significant digits, and exponents of at least three digits on every platform: 123456
    // stays plain, while 1234567 becomes 1.23457e+006.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},           {345.5, "345.5"},           {1234567.0, "1.23457e+006"},
        {1e-5, "1e-005"},     {-2.5e10, "-2.5e+010"},     {1e100, "1e+100"},
        {123456.0, "123456"}, {0.0001, "0.0001"},         {1e300, "1e+300"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(number_text(value), text) << value;
}

TEST(NumberText, Integers) {
    EXPECT_EQ(number_text(int32_t{-42}), "-42");
    EXPECT_EQ(number_text(int32_t{712}), "712");
    EXPECT_EQ(number_text(int64_t{3221225472}), "3221225472");
}

TEST(NumberText, SizesAndTruncation) {
    EXPECT_EQ(size_text(512), "512.000000");
    EXPECT_EQ(size_text(3), "3.000000");
    EXPECT_EQ(truncate_to_int32(2.75), 2);
    // Truncation goes toward zero; rounding down would give -3.
    EXPECT_EQ(truncate_to_int32(-2.75), -2);
    EXPECT_EQ(truncate_to_int32(1e12), 2147483647);  // saturates rather than wrapping
    EXPECT_EQ(truncate_to_int64(3221225472.9), 3221225472);
}

}  // namespace
