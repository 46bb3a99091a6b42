// The correction factor from the processors the executing tasks claim.
#include "host/correction_factor.h"

#include <gtest/gtest.h>

#include "host/host_fixture.h"

namespace {

// Gives correction_factor_step a fresh context per row, with a system count and a claimed sum, and
// checks both the factor it leaves and the text it writes to stderr.
TEST(CorrectionFactor, ScalesOnlyWhenWholeClaimedProcessorsExceedTheSystemCount) {
    struct Case {
        int32_t system_ncpus;
        double claimed;
        double factor;
        const char* line;  // after the prefix; empty when none
    };
    // The claim counts in whole processors: 4.9 against 4 leaves the factor at 1, while 6.5 counts
    // as 6 and gives 4/6, though the line still prints 6.500000. A claim of 1e12 is capped at
    // 2147483647, and a system count of 0 gives 1.
    const Case cases[] = {
        {4, 4.9, 1.0, ""},
        {4, 5.0, 0.8, " facteur correction: 0.800000 (4/5.000000)\n"},
        {4, 6.5, 4.0 / 6.0, " facteur correction: 0.666667 (4/6.500000)\n"},
        {0, 100.0, 1.0, ""},
        {4, 0.0, 1.0, ""},
        {4, 1e12, 4.0 / 2147483647.0, " facteur correction: 0.000000 (4/1000000000000.000000)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        TaskContext ctx;
        ctx.host.system_ncpus = c.system_ncpus;
        ctx.lists.running_cpu_sum = c.claimed;
        ctx.lists.correction_factor = 0.5;  // last cycle's, never kept
        ::testing::internal::CaptureStderr();
        correction_factor_step(ctx);
        std::string errors = without_prefixes(::testing::internal::GetCapturedStderr());
        EXPECT_DOUBLE_EQ(ctx.lists.correction_factor, c.factor);
        EXPECT_EQ(errors, c.line);
    }
}

}  // namespace
