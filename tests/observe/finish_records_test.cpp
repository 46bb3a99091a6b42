/*
 * Checks how the records of one finished result are written from the tables, and which entries are
 * taken out along the way. Each test follows a result, fills some tables, calls
 * write_finish_records once and compares both the output and what is left. A small table test
 * covers how a work unit's name is derived from a result's name.
 */
#include "observe/finish_records.h"

#include "observe/finish_fixture.h"

namespace {

// Only the last underscore counts, so "a__2" keeps its first one. A name without any is returned
// whole, and "_1" leaves an empty name.
TEST(WorkUnitName, IsTheNameUpToItsLastUnderscore) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc_7_1", "abc_7"}, {"abc", "abc"}, {"abc_", "abc"}, {"_1", ""}, {"a__2", "a_"}, {"", ""},
    };
    for (const auto& [name, wu] : cases) EXPECT_EQ(work_unit_name(name), wu) << name;
}

using FinishRecords = FinishFixture;

// A second result with entries of its own shows that only those of the finished one are taken. The
// order of the records is fixed and differs from the order in which the tables are filled here.
TEST_F(FinishRecords, WholeGroupInOrderTakingItsEntries) {
    const std::string rv = kRV;
    follow("wu_3_0");
    follow("other_0");
    Tables& t = ctx.tables;
    t.Upload["wu_3_0"] = rv + ";800.000000;12.500000";
    t.Download["wu_3_0"] = "Proj;app|App;100.000000;mt;12.500000";
    t.Conso["wu_3_0"] = rv + ";1000;2000";
    t.Check["wu_3_0"] = rv + ";5|0;65|60";
    t.Occupation["wu_3_0"] = rv + ";345.5";
    t.Duree["wu_3_0"] = rv + ";12.500000;20.000000";
    t.Run[run_key("wu_3_0")] = 2.75;
    ctx.lists.resources[run_key("wu_3_0")] = "1 CPUs";
    ctx.lists.resources[run_key("other_0")] = "2 CPUs";
    t.Conso["other_0"] = rv + ";1";
    // A copy, while t still refers to the live tables, so the two can be compared after the call.
    const Tables before = t;

    write_finish_records(ctx, "wu_3_0", "wu_3");

    // The time is the start of the cycle, not the fake clock, which is 30 seconds further on.
    // Kinds with a bar carry the work unit's name, and the run record carries the result's name,
    // with 2.75 cut to 2.
    const std::string s = "1700000000;";
    EXPECT_EQ(records(), (std::vector<std::string>{
                             s + "upload;" + rv + ";800.000000;12.500000",
                             s + "download;Proj;app|App;100.000000;mt;12.500000",
                             s + "conso|wu_3;" + rv + ";1000;2000",
                             s + "check|wu_3;" + rv + ";5|0;65|60",
                             s + "occupation;" + rv + ";345.5",
                             s + "duree|wu_3;" + rv + ";12.500000;20.000000;",
                             s + "run;wu_3_0;" + rv + ";2;1 CPUs;",
                         }));
    for (const TextTable* table : {&t.Upload, &t.Download, &t.Duree, &t.Check, &t.Occupation})
        EXPECT_EQ(table->count("wu_3_0"), 0u);
    EXPECT_EQ(t.Conso, (TextTable{{"other_0", rv + ";1"}}));
    EXPECT_EQ(t.Run, (NumberTable{{run_key("other_0"), 0.0}}));
    EXPECT_EQ(ctx.lists.resources, (std::map<std::string, std::string>{{run_key("other_0"), "2 CPUs"}}));
    // What the sweep removes itself is left to it.
    EXPECT_EQ(t.Result, before.Result);
    EXPECT_EQ(t.Delai, before.Delai);
}

// The run entry is still 0 and there are no resources, so the record ends after "0;" with no
// resources field. A download of 0.000000 still counts as measured and is written.
TEST_F(FinishRecords, ResultThatNeverExecuted) {
    follow("idle_0");
    ctx.tables.Download["idle_0"] = "Proj;app|App;0.000000;";

    write_finish_records(ctx, "idle_0", "idle");

    EXPECT_EQ(records(), (std::vector<std::string>{
                             "1700000000;download;Proj;app|App;0.000000;",
                             "1700000000;run;idle_0;" + std::string(kRV) + ";0;",
                         }));
    EXPECT_TRUE(ctx.tables.Run.empty());
    EXPECT_TRUE(ctx.tables.Download.empty());
}

TEST_F(FinishRecords, UnmeasuredDownloadIsDroppedWithoutRecord) {
    follow("r_0");
    // Without a run entry no run record is due, so any output would have to come from the
    // download.
    ctx.tables.Run.clear();
    ctx.tables.Download["r_0"] = "inconnu";

    write_finish_records(ctx, "r_0", "r");

    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(ctx.tables.Download.empty());
}

}  // namespace
