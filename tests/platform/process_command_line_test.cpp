// Reading a process's command line through the operating system, on this
// very process, whose arguments the test program knows.
#include "platform/process_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ProcessCommandLine, ReadsThisProcessArguments) {
    std::vector<std::string> args;
    ASSERT_TRUE(platform::process_command_line(platform::current_process_id(), args));
    const std::vector<std::string> expected = ::testing::internal::GetArgvs();
    ASSERT_EQ(args.size(), expected.size());
    // The program's name may be spelt otherwise (a full path, a drive letter).
    for (size_t i = 1; i < args.size(); ++i) EXPECT_EQ(args[i], expected[i]) << "argument " << i;
}

TEST(ProcessCommandLine, NoProcessGivesNothing) {
    std::vector<std::string> args{"left over"};
    EXPECT_FALSE(platform::process_command_line(0, args));
    EXPECT_TRUE(args.empty());
    EXPECT_FALSE(platform::process_command_line(-5, args));
}
