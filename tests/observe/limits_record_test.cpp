// The limits record: once per result at its first sight, right after its
// version record, with its work unit's four figures and its version's
// flops as the client writes them, the same text on both routes.
#include "support/cache_restart.h"
#include "walk_fixture.h"

#include <algorithm>

namespace {

const char* const kUrl = "http://p1.org/";

// wu1 carries every figure, wu2 only its estimate; version 101 has no flops.
client_xml::ProjectState limits_state() {
    client_xml::ProjectState s;
    s.project = {kUrl, "P1", 301, false};
    s.apps = {{"app1", "App One"}};
    s.app_versions = {{"app1", 100, "x86_64-pc-linux-gnu", "", {}, 3456789012.125},
                      {"app1", 101, "x86_64-pc-linux-gnu", "", {}}};
    s.workunits = {{"wu1", "app1", 100, {}, 1e13, 2.5e14, 268435456.0, 1.5e9}, {"wu2", "app1", 101, {}, 1000.0}};
    return s;
}

class LimitsRecordTest : public WalkFixture {};
class LimitsRecordRoutes : public WalkFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(LimitsRecordRoutes, WrittenOnceAfterTheVersionRecordWithTheClientsFigures) {
    set_state({limits_state()});
    if (GetParam()) remove_state_file();  // the rpc route
    const std::vector<client_xml::Result> active = {executing("r1_0", "wu1", kUrl, 100)};
    CycleOutput first = cycle(active);
    const std::string t = std::to_string(kStart + 60);
    const std::string limits =
        t + ";limits;r1_0;10000000000000.000000;250000000000000.000000;268435456.000000;1500000000.000000;" +
        "3456789012.125000";
    const auto at = std::find(first.records.begin(), first.records.end(), limits);
    ASSERT_NE(at, first.records.end()) << "no " << limits;
    ASSERT_NE(at, first.records.begin());
    EXPECT_EQ(*(at - 1), t + ";version;r1_0;100");
    EXPECT_EQ(first.of_kind("limits").size(), 1u);

    EXPECT_TRUE(cycle(active).of_kind("limits").empty());
    ASSERT_NO_FATAL_FAILURE(restart_from_cache(ctx, data / "cache"));
    EXPECT_TRUE(cycle(active).of_kind("limits").empty());
}

// The state file may lack a figure, which the record then leaves empty;
// over GUI RPC the client always sends all four.
TEST_F(LimitsRecordTest, FiguresTheStateFileLacksAreEmpty) {
    set_state({limits_state()});
    CycleOutput out = cycle({executing("r2_0", "wu2", kUrl, 101)});
    EXPECT_EQ(out.of_kind("limits"),
              (std::vector<std::string>{std::to_string(kStart + 60) + ";limits;r2_0;1000.000000;;;;"}));
}

INSTANTIATE_TEST_SUITE_P(Routes, LimitsRecordRoutes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "rpc" : "file"; });

}  // namespace
