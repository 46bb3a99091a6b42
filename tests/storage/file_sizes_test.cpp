// The sizes of the files the client names: a name leading out of its
// directory gives no path, and a file that cannot be measured no size.
#include "storage/file_sizes.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

TEST(FileSizes, OnlyPlainNamesGiveAPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"input.dat", "/p/input.dat"}, {"..", ""}, {".", ""}, {"", ""}, {"../cc_config.xml", ""}, {"a\\b", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(file_path_in("/p", c.first), c.second) << c.first;
}

TEST(FileSizes, MeasuredOrNone) {
    TempDir dir;
    write_file(dir / "five", "12345");
    write_file(dir / "empty", "");
    EXPECT_EQ(measured_size(dir / "five"), 5.0);
    EXPECT_EQ(measured_size(dir / "empty"), 0.0);
    EXPECT_FALSE(measured_size(dir / "missing"));
    EXPECT_FALSE(measured_size(""));
}

}  // namespace
