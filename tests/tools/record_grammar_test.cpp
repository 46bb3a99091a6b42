#include "record_grammar.h"

#include <gtest/gtest.h>

#include "support/output_fleet.h"
#include "support/temp_dir.h"

using record_grammar::check_text;
using record_grammar::classify;

namespace {

std::string fixture(const std::string& name) {
    return read_file(std::string(TASKSCOPE_TOOLS_FIXTURES) + "/" + name);
}

}  // namespace

TEST(RecordGrammar, FixtureHoldsEveryKindOnceOrTwice) {
    auto report = check_text(fixture("all_kinds.txt"));
    EXPECT_EQ(report.bad_lines, 0) << report.first_bad;
    std::map<std::string, int> expected = {
        {"method 3", 1}, {"Longueur_wu", 1}, {"Credit_cycle", 1}, {"cycle", 2}, {"hostid", 1},
        {"p_model", 1}, {"edd", 1}, {"GPU", 1}, {"delai", 1}, {"resources", 1}, {"version", 1}, {"active_project", 1},
        {"projet", 1}, {"upload", 1}, {"download", 1}, {"download (not completed)", 1}, {"conso", 1},
        {"check", 1}, {"occupation", 1}, {"duree", 1}, {"run (finish, resources)", 1}, {"run (finish)", 1},
        {"New_wu", 1}, {"Dl_app", 1}, {"run (closing, resources)", 1}, {"run (closing)", 1},
        {"Activetask", 1}, {"fin", 1}};
    EXPECT_EQ(report.counts, expected);
}

TEST(RecordGrammar, TextsMayHoldSemicolons) {
    // Project names and processor models are written unescaped.
    EXPECT_EQ(classify("17;delai;A;B;crunch|Crunch;;1;2").kind, "delai");
    EXPECT_EQ(classify("17;resources;r_0;x;y;P;Q;a|b;plat;;1 CPUs").kind, "resources");
    EXPECT_EQ(classify("projet;http://x/;One;Two").kind, "projet");
}

TEST(RecordGrammar, LimitsAndFailureRecords) {
    const struct {
        const char* line;
        const char* kind;
    } good[] = {
        {"17;limits;r_0;10000000000000.000000;250000000000000.000000;268435456.000000;1500000000.000000;"
         "3456789012.125000",
         "limits"},
        {"17;limits;r_0;1000.000000;;;;", "limits"},
        {"17;limits;r_0;;;;;", "limits"},
        {"17;failure;r_0;197;3;12.500000;20.250000", "failure"},
        {"17;failure;r_0;-1073741819;3;1.500000;2.000000", "failure"},
        {"17;failure;r_0;203;;0.000000;0.000000", "failure"},  // known from the recent results only
    };
    for (const auto& c : good) EXPECT_EQ(classify(c.line).kind, c.kind) << c.line << ": " << classify(c.line).reason;
}

TEST(RecordGrammar, RejectsLinesThatFitNoKind) {
    const char* bad[] = {
        "",                                                     // empty line
        "hello",                                                // no kind
        "17;unknown;x",                                         // unknown timed kind
        "Longueur_wu;30.5",                                     // integer expected
        "Longueur_wu;99999999999",                              // beyond 32 bits
        "Credit_cycle;7.0;6",                                   // %f has six decimals
        "Credit_cycle;7.000000",                                // field missing
        "04:03:59 (4711): cycle",                               // cycle without number
        "04:03:59 (4711): cycle;3",                             // cycle and number are not ;-separated
        "04:03:59 (4711):cycle3",                               // blank after the prefix
        "4:03:59 (4711): cycle3",                               // malformed prefix
        "hostid;",                                              // empty host id
        "p_model;cpu;2",                                        // one count missing
        "17;delai;Alpha;crunch|Crunch;x;1;2",                   // the empty field is not empty
        "17;delai;Alpha;crunch-Crunch;;1;2",                    // no "|" in the application pair
        "17;delai;Alpha;crunch|Crunch;;1;2;",                   // trailing field
        "17;resources;r_0;cpu;Alpha;crunch|Crunch;plat;;",      // empty resources text
        "17;resources;r_0;cpu;Alpha;crunch|Crunch;1 CPUs",      // descriptor too short
        "17;version;r_0;1.01",                                  // version number not an integer
        "17;version;;101",                                      // no result name
        "17;version;r_0",                                       // no version number
        "17;version;r_0;101;x",                                 // one field too many
        "17;limits;r_0;1000.000000;;;",                         // a figure missing
        "17;limits;r_0;1000.000000;;;;;",                       // one field too many
        "17;limits;;1000.000000;;;;",                           // no result name
        "17;limits;r_0;1e+12;;;;",                              // figure not %f
        "17;limits;r_0;inf;;;;",                                // not a number
        "17;failure;r_0;;3;1.000000;2.000000",                  // no exit status
        "17;failure;r_0;197;3;12;20",                           // times not %f
        "17;failure;r_0;197;3;12.500000",                       // a time missing
        "17;failure;r_0;197;3;12.500000;20.250000;",            // one field too many
        "17;failure;r_0;1.5;3;12.500000;20.250000",             // exit status not an integer
        "17;active_project;Alpha;cpu;two;2400;101",             // processor count not a number
        "17;upload;cpu;Alpha;crunch|Crunch;plat;;8256;5.6",     // size not %f
        "17;conso|alpha_1;cpu;Alpha;crunch|Crunch;plat;",       // no sample
        "17;conso|;cpu;Alpha;crunch|Crunch;plat;;1",            // no work unit name
        "17;conso|w;cpu;Alpha;crunch|Crunch;plat;;1.5",         // working set is an integer
        "17;check|w;cpu;Alpha;crunch|Crunch;plat;;4",           // check sample without "|"
        "17;occupation;cpu;Alpha;crunch|Crunch;plat;;1.2e+06",  // exponent of two digits
        "17;duree|w;cpu;Alpha;crunch|Crunch;plat;;1.0;2.0",     // no trailing empty field
        "17;run;r_0;cpu;Alpha;crunch|Crunch;plat;;2.5;",        // count not an integer
        "17;New_wu;Alpha;crunch|Crunch",                        // count missing
        "17;Dl_app;Alpha;crunch|Crunch;100.000000",             // no trailing empty field
        "Activetask cpu;Alpha;crunch|Crunch;plat;;1 CPUs",      // blank instead of tab
        "Activetask\tcpu;Alpha;crunch|Crunch;plat;",            // resources missing
        "17;fin;;31416",                                        // no reason
        "17;fin;echeance",                                      // no detail field
        "17;fin;autre_client;31416;x",                          // one field too many
    };
    for (const char* line : bad) EXPECT_FALSE(classify(line).ok) << line << " -> " << classify(line).kind;
}

TEST(RecordGrammar, ReportsTheFirstBadLineAndAnUnterminatedLastLine) {
    auto report = check_text("hostid;3\nhostid;x\nLongueur_wu;1\nhostid;y\n");
    EXPECT_EQ(report.lines, 4);
    EXPECT_EQ(report.bad_lines, 2);
    EXPECT_EQ(report.first_bad.rfind("line 2: ", 0), 0u) << report.first_bad;
    EXPECT_EQ(report.counts["hostid"], 1);

    auto cut = check_text("hostid;3\nhostid;4");
    EXPECT_EQ(cut.bad_lines, 1);
    EXPECT_NE(cut.first_bad.find("no line feed"), std::string::npos);

    // A record longer than ingest takes is refused here too.
    const std::string project = "projet;http://x/;";
    auto longest = check_text(project + std::string(record_grammar::kMaxLine - project.size(), 'A') + "\n");
    EXPECT_EQ(longest.bad_lines, 0) << longest.first_bad.substr(0, 100);
    auto longer = check_text(project + std::string(record_grammar::kMaxLine - project.size() + 1, 'A') + "\n");
    EXPECT_EQ(longer.bad_lines, 1);
    EXPECT_EQ(longer.first_bad.rfind("line 1: line longer than 1048576 bytes: projet;", 0), 0u);
    EXPECT_LT(longer.first_bad.size(), 300u);
}

// The report's tests and benchmark feed on generated output files: they
// must be records the task could have written.
TEST(RecordGrammar, GeneratedOutputFilesAreRecords) {
    for (bool restarted : {false, true}) {
        OutputFileShape shape;
        shape.host_id = restarted ? 2 : 1;
        shape.restarted = restarted;
        auto report = check_text(make_output_file(shape));
        EXPECT_EQ(report.bad_lines, 0) << report.first_bad;
        EXPECT_EQ(report.counts["run (finish, resources)"] > 0, true);
        EXPECT_EQ(report.counts["Longueur_wu"], restarted ? 2 : 1);
    }
}
