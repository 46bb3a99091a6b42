// The probes' own home: made afresh in the working directory, and removed
// with everything in it, but never through a link to elsewhere.
#include "platform/probe_home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/working_directory.h"
#include "support/temp_dir.h"

namespace {

// These tests build a ProbeHome inside a temporary directory made current for the purpose, then
// look at the disk and at the variables it offers to probes. The first follows a home from a
// leftover folder through use to its removal at the end of the scope; the second covers a home
// that cannot be made.
TEST(ProbeHome, LeftoverGoesFirstAndLinksOutAreNotFollowed) {
    TempDir slot, elsewhere;
    ScopedChdir in_slot(slot.path());
    write_file(slot / "home/left/by_a_stopped_task", "x");
    write_file(elsewhere / "kept", "x");
    {
        platform::ProbeHome home("home");
        ASSERT_EQ(home.path(), platform::working_directory() + "/home");
        EXPECT_FALSE(file_exists(slot / "home/left"));
        EXPECT_TRUE(file_exists(slot / "home/tmp"));
        EXPECT_EQ(home.variables(), (platform::ProbeEnvironment{{"HOME", home.path()},
                                                                {"XDG_CACHE_HOME", home.path() + "/.cache"},
                                                                {"XDG_CONFIG_HOME", home.path() + "/.config"},
                                                                {"XDG_DATA_HOME", home.path() + "/.local/share"},
                                                                {"TMPDIR", home.path() + "/tmp"}}));
        write_file(home.path() + "/.cache/pocl/kcache/tempfile_x", "");
        // A link inside the home to a directory outside it: removal must delete the link and leave
        // the target's contents.
        ASSERT_EQ(::symlink(elsewhere.path().c_str(), (home.path() + "/.cache/link").c_str()), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(slot.path()));
    EXPECT_TRUE(file_exists(elsewhere / "kept"));
}

TEST(ProbeHome, NoFolderNoVariables) {
    TempDir slot;
    ScopedChdir in_slot(slot.path());
    // The parent folder does not exist, so the failure shows as an empty path and no variables.
    platform::ProbeHome home("missing/parent");
    EXPECT_EQ(home.path(), "");
    EXPECT_TRUE(home.variables().empty());
}

}  // namespace
