// CAL detection against the substitute CAL runtime (libaticalrt.so on
// LD_LIBRARY_PATH, amdcalrt64.dll beside the Windows test program), and the
// board table.
#include "host/gpu/cal_detection.h"

#include <gtest/gtest.h>

#include <climits>

#include "host/gpu/substitute_scenario.h"

namespace {

using Lines = std::vector<std::string>;

// Runs detect_cal under a scenario text and checks the devices and message lines it collects, plus
// the table that turns a target into a board name. The scenario object is created before the
// detection and lives until it has returned. A device in the text reads target|clock|SIMD count,
// and further keys make a chosen call fail. The library list can be replaced to try a library that
// is absent or lacks an entry point.
DetectionLists<CalDevice> run(const std::string& scenario,
                              const std::vector<std::string>& library = platform::cal_runtime_library()) {
    SubstituteScenario cal("TS_CAL", scenario);
    DetectionLists<CalDevice> found;
    detect_cal(found, library);
    return found;
}

// Target 31 is the last one with a name here and 32 the first without, so the rows sit on both
// sides of the upper bound. The negative rows, down to INT32_MIN, check that the lookup does not
// index below the table.
TEST(CalBoards, TargetsNameTheirBoardAndAnythingElseIsUnknown) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "ATI Radeon HD 2900 (RV600)"},
        {4, "ATI Radeon HD 4350/4550 (R710)"},
        {5, "ATI Radeon HD 4700/4800 (RV740/RV770)"},
        {6, "ATI Radeon (RV700 class)"},
        {7, "ATI Radeon HD 4600 series (R730)"},
        {16, "AMD Radeon HD (Kauai)"},
        {20, "AMD Radeon HD 7870/7950/7970 series (Tahiti)"},
        {31, "AMD Radeon HD (Curacao)"},
        {32, "AMD Radeon HD (unknown)"},
        {40, "AMD Radeon HD (unknown)"},
        {-1, "AMD Radeon HD (unknown)"},
        {INT32_MIN, "AMD Radeon HD (unknown)"},
    };
    for (const auto& c : cases) EXPECT_STREQ(cal_board_name(c.first), c.second) << c.first;
}

TEST(CalDetection, ReportsDevicesWithCorrectedSimdCounts) {
    // Targets 1 and 2 are given SIMD counts of 2 and 4, which differ from the fixed 1 and 3
    // expected below. Targets 40 and -5 have no board name, yet the devices must still be listed
    // with their raw target.
    auto found = run("device=15|880|24;device=1|600|2;device=2|800|4;device=40|900|10;device=-5|700|8");
    EXPECT_TRUE(found.messages.empty());
    ASSERT_EQ(found.devices.size(), 5u);
    EXPECT_EQ(found.devices[0].board_name, "AMD Radeon HD 6900 series (Cayman)");
    EXPECT_EQ(found.devices[0].engine_clock_mhz, 880);
    EXPECT_EQ(found.devices[0].simd_count, 24);
    EXPECT_EQ(found.devices[0].target, 15);
    EXPECT_EQ(found.devices[1].simd_count, 1);  // target 1 always has 1
    EXPECT_EQ(found.devices[2].simd_count, 3);  // target 2 always has 3
    EXPECT_EQ(found.devices[3].board_name, "AMD Radeon HD (unknown)");
    EXPECT_EQ(found.devices[3].target, 40);
    EXPECT_EQ(found.devices[4].board_name, "AMD Radeon HD (unknown)");
    EXPECT_EQ(found.devices[4].target, -5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(found.devices[i].ordinal, i);
}

struct Case {
    const char* scenario;
    Lines messages;
    size_t devices;
};

TEST(CalDetection, FailuresGiveTheirLines) {
    // A failing init or count call ends with no device even when the scenario declares one. In the
    // last row, attribs_fail=1:2 makes the query for device 1 return 2, and device 0, read before
    // it, is kept.
    const Case cases[] = {
        {"init=3", {"calInit() returned 3\n"}, 0},
        {"count_rc=4;device=0|1|1", {"calDeviceGetCount() returned 4\n"}, 0},
        {"", {"No usable CAL devices found\n"}, 0},
        {"device=8|850|20;device=8|850|20;attribs_fail=1:2", {"calDeviceGetAttribs() returned 2\n"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto found = run(c.scenario);
        EXPECT_EQ(found.messages, c.messages);
        EXPECT_EQ(found.devices.size(), c.devices);
    }
}

TEST(CalDetection, MissingLibraryOrEntryPointEndsWithOneLine) {
    EXPECT_EQ(run("device=0|1|1", {absent_library()}).messages, Lines{"No ATI library found.\n"});
    // The variant's name is derived from the first default library name, so the same test works on
    // each platform.
    const std::string no_attribs = substitute_variant("no_attribs", platform::cal_runtime_library().front());
    EXPECT_EQ(run("device=0|1|1", {no_attribs}).messages,
              Lines{"calDeviceGetAttribs() missing from CAL library\n"});
}

}  // namespace
