// The version record: once per result at its first sight, right after its
// resources record, with the client's version number of the result, on
// both routes to the client's state.
#include "walk_fixture.h"

#include "support/cache_restart.h"

namespace {

const char* const kUrl = "http://p1.org/";

// One application with two versions on one platform: only the version
// record tells their results apart.
client_xml::ProjectState two_versions() {
    client_xml::ProjectState s;
    s.project = {kUrl, "P1", 301, false};
    s.apps = {{"app1", "App One"}};
    s.app_versions = {{"app1", 100, "x86_64-pc-linux-gnu", "", {"app1_exe"}},
                      {"app1", 101, "x86_64-pc-linux-gnu", "", {"app1_exe"}}};
    s.workunits = {{"wu1", "app1", 100, {}}, {"wu2", "app1", 101, {}}};
    return s;
}

class VersionRecordTest : public WalkFixture {};
class VersionRecordRoutes : public WalkFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(VersionRecordRoutes, WrittenOnceAtFirstSightAfterTheResourcesRecord) {
    set_state({two_versions()});
    put_file("p1.org", "app1_exe", 50);
    if (GetParam()) remove_state_file();  // the rpc route
    const std::vector<client_xml::Result> active = {executing("r1_0", "wu1", kUrl, 100),
                                                    waiting("r2_0", "wu2", kUrl, 101)};
    CycleOutput first = cycle(active);
    const std::string t = std::to_string(kStart + 60);
    EXPECT_EQ(first.of_kind("version"), (std::vector<std::string>{t + ";version;r1_0;100", t + ";version;r2_0;101"}));
    for (size_t i = 1; i < first.records.size(); ++i) {
        if (first.records[i].find(";version;") != std::string::npos) {
            EXPECT_NE(first.records[i - 1].find(";resources;"), std::string::npos) << first.records[i];
        }
    }
    EXPECT_EQ(first.messages, "");

    // Known from now on: neither the next cycle nor a new process with the
    // tables from the cache file writes it again.
    EXPECT_TRUE(cycle(active).of_kind("version").empty());
    ASSERT_NO_FATAL_FAILURE(restart_from_cache(ctx, data / "cache"));
    CycleOutput after_restart = cycle(active);
    EXPECT_EQ(after_restart.of_kind("resources").size(), 2u);
    EXPECT_TRUE(after_restart.of_kind("version").empty());
}

TEST_F(VersionRecordTest, NoneForAResultThatIsNotEnteredYet) {
    client_xml::ProjectState s = two_versions();
    s.app_versions.pop_back();  // version 101 unknown to the client: no platform
    set_state({s});
    CycleOutput out = cycle({executing("r2_0", "wu2", kUrl, 101)});
    EXPECT_TRUE(out.of_kind("resources").empty());
    EXPECT_TRUE(out.of_kind("version").empty());

    set_state({two_versions()});
    EXPECT_EQ(cycle({executing("r2_0", "wu2", kUrl, 101)}).of_kind("version").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Routes, VersionRecordRoutes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "rpc" : "file"; });

}  // namespace
