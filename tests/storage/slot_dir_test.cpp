/*
 * Measures slot directories through measure_slot_dir, which gets only a slot's name and finds it
 * beside the working directory. Each test that measures therefore builds its tree first and then
 * enters a slot 0. The answer is text in KiB, with nullopt kept for names that are refused.
 */
#include "storage/slot_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

// A data directory whose slot 0 is the working directory of the test.
class SlotDirTest : public ::testing::Test {
protected:
    void SetUp() override { make_dirs(dir / "slots/0"); }

    TempDir dir;
};

TEST_F(SlotDirTest, MeasuresASiblingSlotRecursivelyInKiB) {
    write_file(dir / "slots/3/a", std::string(1024, 'x'));
    write_file(dir / "slots/3/sub/b", std::string(512, 'x'));
    ScopedChdir in_slot(dir / "slots/0");
    // 1024 + 512 = 1536 bytes, and 1536 / 1024 = 1.5.
    EXPECT_EQ(measure_slot_dir("3"), std::optional<std::string>("1.5"));
}

TEST_F(SlotDirTest, LargeSlotIsWrittenInGeneralNotation) {
    write_file(dir / "slots/7/big", "");
    std::filesystem::resize_file(dir / "slots/7/big", 1300000000);  // sparse: takes no disk space
    ScopedChdir in_slot(dir / "slots/0");
    // 1300000000 / 1024 = 1269531.25, cut to six significant digits.
    EXPECT_EQ(measure_slot_dir("7"), std::optional<std::string>("1.26953e+006"));
}

TEST_F(SlotDirTest, MissingSlotMeasuresZero) {
    ScopedChdir in_slot(dir / "slots/0");
    // A valid name without a directory is an answer of zero, unlike a refused name, which gives
    // nullopt.
    EXPECT_EQ(measure_slot_dir("9"), std::optional<std::string>("0"));
}

TEST_F(SlotDirTest, SlotTextThatIsNotAPlainNameGivesNothing) {
    write_file(dir / "secret", std::string(4096, 'x'));
    ScopedChdir in_slot(dir / "slots/0");
    for (const char* slot : {"", ".", "..", "../..", "3/..", "..\\.."}) {
        EXPECT_EQ(measure_slot_dir(slot), std::nullopt) << slot;
    }
}

TEST_F(SlotDirTest, PathsLongerThan511CharactersAreMeasured) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows paths end at 260 characters, the client's as well";
#endif
    // Each pass adds 101 characters until the path has at least 700; single names stay at 100,
    // since file systems also limit the length of one name.
    std::string deep = dir.path();
    while (deep.size() < 700) deep += "/" + std::string(100, 'd');
    make_dirs(deep + "/slots/0");
    write_file(deep + "/slots/12/a", std::string(2048, 'x'));
    ScopedChdir in_slot(deep + "/slots/0");
    ASSERT_GT((deep + "/slots/12").size(), 511u);
    EXPECT_EQ(measure_slot_dir("12"), std::optional<std::string>("2"));
}

}  // namespace
