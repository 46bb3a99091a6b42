// The result descriptor read back through the one pair that writes it:
// the fields come back whole whatever the processor model holds.
#include "observe/result_descriptor.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultDescriptor, ReadsBackWhatItWrote) {
    const ResultDescriptor cases[] = {
        {"Intel i7", "Proj", "app|App", "x86_64-pc-linux-gnu", "mt"},
        // A model with ";" in it, and fields the client left empty.
        {"AMD; Ryzen;;9", "Proj", "app|", "", ""},
        {"", "", "|", "", "nci"},
    };
    for (const ResultDescriptor& c : cases) {
        const std::string text = descriptor_text(c);
        const std::optional<ResultDescriptor> read = read_descriptor(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->p_model, c.p_model) << text;
        EXPECT_EQ(read->project_name, c.project_name) << text;
        EXPECT_EQ(read->app, c.app) << text;
        EXPECT_EQ(read->platform, c.platform) << text;
        EXPECT_EQ(read->plan_class, c.plan_class) << text;
    }
    EXPECT_EQ(descriptor_text({"m", "p", "a|A", "pl", "pc"}), "m;p;a|A;pl;pc");
}

TEST(ResultDescriptor, TextsOfFewerFieldsAreNone) {
    for (const char* text : {"", "a", "p;a|A;pl;pc", ";a;pl;pc"}) EXPECT_FALSE(read_descriptor(text)) << text;
}

}  // namespace
