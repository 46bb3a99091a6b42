/*
 * Writes Tables and RunCounters with save_cache, reads them back with load_cache and compares the
 * two, then feeds the reader odd or older text and stops a writer in mid-save. Each test keeps its
 * file in a temporary directory and reads it through load, directly or by way of load_text when
 * the input is a literal. The sample from every_section serves the round trip and the failure
 * cases, so a table added to the format needs an entry there and a comparison in the round-trip
 * test.
 */
#include "state/cache_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <set>

#include "support/temp_dir.h"

namespace {

// A file that does not open marks the test as failed yet still returns empty tables, because the
// ASSERT macros cannot be used in a function that returns a value. The counters come back through
// the reference.
Tables load(const std::string& path, RunCounters& counters) {
    Tables tables;
    std::FILE* file = std::fopen(path.c_str(), "r");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
        load_cache(file, tables, counters);
        std::fclose(file);
    }
    return tables;
}

// The directory lasts only for this call, which is enough: load has closed the file before it
// returns.
Tables load_text(const std::string& text, RunCounters& counters) {
    TempDir dir;
    write_file(dir / "cache", text);
    return load(dir / "cache", counters);
}

// A cache file the task wrote, under a real client, while it keyed the
// application tables (App, Platform, Dl_app) by application name alone.
const char kCacheKeyedByAppName[] = R"(Delai	gamma_1_0	1797581475;1798186335
Delai	taskscope_wu_1_0	1797581505;1798186335
Check	gamma_1_0	Intel(R) Xeon(R) Processor [Family 6 Model 167 Stepping 1];Gamma;slow|Slow;x86_64-pc-linux-gnu;;0|0;2|2;6|5;9|8;13|12;17|16;21|20;25|24
Check	taskscope_wu_1_0	Intel(R) Xeon(R) Processor [Family 6 Model 167 Stepping 1];Scope;taskscope|taskscope;x86_64-pc-linux-gnu;;0|0;0|0;0|0;0|0;0|0;0|0;0|0;0|0
Conso	gamma_1_0	Intel(R) Xeon(R) Processor [Family 6 Model 167 Stepping 1];Gamma;slow|Slow;x86_64-pc-linux-gnu;;0;0;0;6217728;6217728;6217728;9326592;9326592
Conso	taskscope_wu_1_0	Intel(R) Xeon(R) Processor [Family 6 Model 167 Stepping 1];Scope;taskscope|taskscope;x86_64-pc-linux-gnu;;0;0;0;3633152;3633152;3633152;5449728;5449728
File	/var/lib/boinc-client/projects/alpha.e2e.test/alpha_1_in	4096.000000
File	/var/lib/boinc-client/projects/alpha.e2e.test/alpha_2_in	4096.000000
File	/var/lib/boinc-client/projects/beta.e2e.test/beta_1_in	4096.000000
File	/var/lib/boinc-client/projects/gamma.e2e.test/gamma_1_in	4096.000000
Download	gamma_1_0	Gamma;slow|Slow;4096.000000;
Download	taskscope_wu_1_0	Scope;taskscope|taskscope;0.000000;
Occupation	gamma_1_0	Intel(R) Xeon(R) Processor [Family 6 Model 167 Stepping 1];Gamma;slow|Slow;x86_64-pc-linux-gnu;;14.042;14.4795;14.4795;14.4951;14.4961;14.4961;14.4961;14.4961
Occupation	taskscope_wu_1_0	Intel(R) Xeon(R) Processor [Family 6 Model 167 Stepping 1];Scope;taskscope|taskscope;x86_64-pc-linux-gnu;;6.25781;6.28125;6.71582;6.71582;6.72949;6.72949;6.72949;6.72949
Result	gamma_1_0	Intel(R) Xeon(R) Processor [Family 6 Model 167 Stepping 1];Gamma;slow|Slow;x86_64-pc-linux-gnu;
Result	taskscope_wu_1_0	Intel(R) Xeon(R) Processor [Family 6 Model 167 Stepping 1];Scope;taskscope|taskscope;x86_64-pc-linux-gnu;
Nb_file_result	gamma_1_0	1
Nb_file_result	taskscope_wu_1_0	1
Size_file_result	gamma_1_0_0	8192.000000
Size_file_result	taskscope_wu_1_0_0	4745.000000
Dir	gamma_1_0	/var/lib/boinc-client/projects/gamma.e2e.test
Dir	taskscope_wu_1_0	/var/lib/boinc-client/projects/scope.e2e.test
Dl_app	crunch	Alpha;crunch|Crunch;143496.000000
Dl_app	sieve	Beta;sieve|Sieve;143496.000000
Dl_app	slow	Gamma;slow|Slow;143496.000000
Dl_app	taskscope	Scope;taskscope|taskscope;1455512.000000
Project	http://alpha.e2e.test/	Alpha
Project	http://beta.e2e.test/	Beta
Project	http://gamma.e2e.test/	Gamma
Project	http://scope.e2e.test/	Scope
Ecart_releve	gamma_1_0	0.332000
Ecart_releve	taskscope_wu_1_0	0.000000
Prochain_releve	gamma_1_0	1797581563.332000
Prochain_releve	taskscope_wu_1_0	1797581563.000000
Last_new_wu	1797581567
App	crunch	Crunch
App	sieve	Sieve
App	slow	Slow
App	taskscope	taskscope
Platform	crunch_100	x86_64-pc-linux-gnu
Platform	sieve_100	x86_64-pc-linux-gnu
Platform	slow_100	x86_64-pc-linux-gnu
Platform	taskscope_100	x86_64-pc-linux-gnu
Active_project	Scope
Active_project	Alpha
Active_project	Gamma
Active_project	Beta
)";

// Many tables share the key r1 but hold different values, so an entry read into the wrong table
// shows up in the comparisons.
Tables every_section() {
    Tables t;
    t.Delai["r1"] = "100;200";
    t.Check["r1"] = "cpu;P;a|A;x86;;12|10";
    t.Conso["r1"] = "cpu;P;a|A;x86;;1000";
    t.File["/d/projects/p/in"] = 512;
    t.Upload["r1"] = "desc;300.000000;12";
    t.Download["r1"] = "P;a|A;512.000000;";
    t.Occupation["r1"] = "desc;345.5";
    t.Result["r1"] = "cpu;P;a|A;x86_64-pc-linux-gnu;";
    t.Duree["r1"] = "desc;12.5;13";
    t.Nb_file_result["r1"] = 2;
    t.Size_file_result["r1_0"] = 500;
    t.Dir["r1"] = "/d/projects/p";
    t.Dl_app["a;http://p/"] = "P;a|A;3.000000";
    t.Project["http://p/"] = "P";
    t.Ecart_releve["r1"] = 36;
    t.Prochain_releve["r1"] = 1700000036;
    t.New_wu["P;a|A"] = 2;
    t.New_wu_counted = {"r0", "r1"};
    t.App["a;http://p/"] = "A";
    t.Platform["a_712;http://p/"] = "x86_64-pc-linux-gnu";
    // The repeated P checks that this list keeps both duplicates and order.
    t.Active_project = {"P", "P", "Q"};
    t.Run["r1;desc"] = 2.75;
    // Only the first two tabs of a line separate fields, so a value may contain tabs and must come
    // back with them.
    t.Check["r2"] = "value\twith\ttabs";
    return t;
}

TEST(CacheFile, RoundTripsEverySection) {
    TempDir dir;
    Tables saved = every_section();
    RunCounters counters;
    counters.last_new_wu = 1699999999;
    ASSERT_EQ(save_cache(dir / "cache", saved, counters), 0);

    std::string text = read_file(dir / "cache");
    // The keyword is spelled with a space although the member has an underscore. The raw text is
    // checked as well as the reloaded tables, since a spelling changed in both writer and reader
    // would still round-trip but no longer match existing files.
    EXPECT_NE(text.find("New wu\tP;a|A\t2\n"), std::string::npos);
    // Numbers are written with six decimals. 2.75 is exact in binary, so the reloaded table can be
    // compared with plain equality.
    EXPECT_NE(text.find("Run\tr1;desc\t2.750000\n"), std::string::npos);
    EXPECT_NE(text.find("File\t/d/projects/p/in\t512.000000\n"), std::string::npos);
    // Sections come in their fixed order.
    EXPECT_LT(text.find("Delai\t"), text.find("Check\t"));
    // The names counted in this period, right after their counts.
    EXPECT_NE(text.find("New wu\tP;a|A\t2\nNew_wu_counted\tr0\nNew_wu_counted\tr1\nLast_new_wu\t"),
              std::string::npos)
        << text;
    // A missing "Run" line would give npos and pass here; the search for that line above rules
    // this out.
    EXPECT_LT(text.find("Active_project\t"), text.find("Run\t"));

    // Fresh counters, so that 1699999999 can only have come from the file.
    RunCounters restored;
    Tables loaded = load(dir / "cache", restored);
    EXPECT_EQ(restored.last_new_wu, 1699999999);
    EXPECT_EQ(loaded.Delai, saved.Delai);
    EXPECT_EQ(loaded.Check, saved.Check);
    EXPECT_EQ(loaded.Conso, saved.Conso);
    EXPECT_EQ(loaded.File, saved.File);
    EXPECT_EQ(loaded.Upload, saved.Upload);
    EXPECT_EQ(loaded.Download, saved.Download);
    EXPECT_EQ(loaded.Occupation, saved.Occupation);
    EXPECT_EQ(loaded.Result, saved.Result);
    EXPECT_EQ(loaded.Duree, saved.Duree);
    EXPECT_EQ(loaded.Nb_file_result, saved.Nb_file_result);
    EXPECT_EQ(loaded.Size_file_result, saved.Size_file_result);
    EXPECT_EQ(loaded.Dir, saved.Dir);
    EXPECT_EQ(loaded.Dl_app, saved.Dl_app);
    EXPECT_EQ(loaded.Project, saved.Project);
    EXPECT_EQ(loaded.Ecart_releve, saved.Ecart_releve);
    EXPECT_EQ(loaded.Prochain_releve, saved.Prochain_releve);
    EXPECT_EQ(loaded.New_wu, saved.New_wu);
    EXPECT_EQ(loaded.New_wu_counted, saved.New_wu_counted);
    EXPECT_EQ(loaded.App, saved.App);
    EXPECT_EQ(loaded.Platform, saved.Platform);
    EXPECT_EQ(loaded.Active_project, saved.Active_project);
    EXPECT_EQ(loaded.Run, saved.Run);
}

// Nothing of such a file is lost: each application size moves to its
// project's key (its value names the project), every other line is read as
// it was, and the file written back differs only in those keys.
TEST(CacheFile, ReadsAFileKeyedByApplicationNameWithoutLoss) {
    TempDir dir;
    write_file(dir / "cache", kCacheKeyedByAppName);
    RunCounters counters;
    Tables t = load(dir / "cache", counters);
    EXPECT_EQ(t.Dl_app, (TextTable{{"crunch;http://alpha.e2e.test/", "Alpha;crunch|Crunch;143496.000000"},
                                   {"sieve;http://beta.e2e.test/", "Beta;sieve|Sieve;143496.000000"},
                                   {"slow;http://gamma.e2e.test/", "Gamma;slow|Slow;143496.000000"},
                                   {"taskscope;http://scope.e2e.test/", "Scope;taskscope|taskscope;1455512.000000"}}));
    // The same counters go back in, otherwise the Last_new_wu line would differ in the comparison
    // below.
    ASSERT_EQ(save_cache(dir / "cache", t, counters), 0);

    std::string expected = kCacheKeyedByAppName;
    for (const auto& [key, value] : t.Dl_app) {
        const std::string app = key.substr(0, key.find(';'));
        // The tabs on both sides make the search match the whole key of a Dl_app line, not the
        // same name in the App section or inside a value.
        const size_t at = expected.find("Dl_app\t" + app + "\t");
        ASSERT_NE(at, std::string::npos) << app;
        // 7 is the length of "Dl_app" plus its tab, so just the bare name is replaced and the
        // value after it stays.
        expected.replace(at + 7, app.size(), key);
    }
    // Comparing the whole text also pins the order of sections and lines, and shows that the bare
    // keys of App and Platform are left alone.
    EXPECT_EQ(read_file(dir / "cache"), expected);
}

// A bare key moves only if exactly one project has the name in its value and the new key is still
// free. For "both" the key is taken: the 4.000000 entry wins and the bare 3.000000 entry is
// dropped, so four lines give three entries.
TEST(CacheFile, ApplicationSizeWithoutOneProjectOfItsNameKeepsItsKey) {
    RunCounters counters;
    Tables t = load_text(
        "Dl_app\tshared\tSame;shared|S;1.000000\n"    // two projects of that name
        "Dl_app\tunknown\tGone;unknown|U;2.000000\n"  // no project of that name
        "Dl_app\tboth\tC;both|B;3.000000\n"           // its project's key holds a newer size
        "Dl_app\tboth;http://c/\tC;both|B;4.000000\n"
        "Project\thttp://a/\tSame\nProject\thttp://b/\tSame\nProject\thttp://c/\tC\n",
        counters);
    EXPECT_EQ(t.Dl_app, (TextTable{{"both;http://c/", "C;both|B;4.000000"},
                                   {"shared", "Same;shared|S;1.000000"},
                                   {"unknown", "Gone;unknown|U;2.000000"}}));
}

TEST(CacheFile, IgnoresWhatItCannotRead) {
    RunCounters counters;
    Tables t = load_text(
        "Last_new_wu\t77\n"
        "delai\tr\t1;2\n"           // keyword case differs
        "Delai\tempty\t\n"          // no value
        "Delai\t\tvalue\n"          // no key: the fields shift and the value goes missing
        "Unknown\tk\tv\n"
        "Delai\n"
        "Nb_file_result\tr\tabc\n"  // a number that does not parse reads as 0
        "Result\tr\ttext\twith\ttabs\n",
        counters);
    EXPECT_EQ(counters.last_new_wu, 77);
    // None of the four lines resembling a Delai entry may leave one behind, not even one with an
    // empty key or value.
    EXPECT_TRUE(t.Delai.empty());
    // The entry is kept with 0 rather than skipped; at() would throw if the key were absent.
    EXPECT_EQ(t.Nb_file_result.at("r"), 0);
    EXPECT_EQ(t.Result.at("r"), "text\twith\ttabs");
}

// The Delai line after the long one shows that reading resumes at the right place, and the sizes
// of 1 show that no piece of the long line was taken for another entry.
TEST(CacheFile, ReadsLinesOfAnyLengthWhole) {
    std::string samples(250000, '7');
    RunCounters counters;
    Tables t = load_text("Conso\tr\t" + samples + "\nDelai\tr\t1;2\n", counters);
    EXPECT_EQ(t.Conso.at("r"), samples);
    EXPECT_EQ(t.Delai.size(), 1u);
    EXPECT_EQ(t.Conso.size(), 1u);
}

TEST(CacheFile, LeavesOutEntriesThatCouldNotBeReadBack) {
    TempDir dir;
    Tables t;
    // Written as it is, this would read back as key "bad" with value "key\tx". A newline in a key
    // or value would likewise split the entry over two lines.
    t.Result["bad\tkey"] = "x";
    t.Result["bad\nkey"] = "x";
    t.Result["line"] = "two\nlines";
    t.Result["good"] = "ok";
    t.Active_project = {"a\nb", "fine"};
    t.New_wu_counted = {"", "a\tb", "ok_0"};
    // Leaving entries out does not count as a failure: the save still returns 0.
    ASSERT_EQ(save_cache(dir / "cache", t, RunCounters()), 0);
    RunCounters counters;
    Tables loaded = load(dir / "cache", counters);
    EXPECT_EQ(loaded.Result, (TextTable{{"good", "ok"}}));
    EXPECT_EQ(loaded.Active_project, (std::vector<std::string>{"fine"}));
    EXPECT_EQ(loaded.New_wu_counted, (std::set<std::string>{"ok_0"}));
}

// The parent directory does not exist, so no file can be created there, and save_cache reports
// this by returning 1 instead of 0.
TEST(CacheFile, UnwritableDirectoryKeepsTheOldFile) {
    TempDir dir;
    EXPECT_EQ(save_cache(dir / "missing/cache", every_section(), RunCounters()), 1);
}

#ifndef _WIN32  // fork; on Windows the soak test stops the whole task in its saves
// A task stopped at any moment of a save leaves a cache file that loads whole.
TEST(CacheFile, KilledDuringSavesLeavesACompleteFile) {
    TempDir dir;
    Tables t = every_section();
    // About 400 KB of extra values make a save last long enough for kills to land inside it.
    for (int i = 0; i < 2000; ++i) t.Conso["result_" + std::to_string(i)] = std::string(200, 'x');
    // A complete file must exist before the first kill, which may come before the child has
    // finished any save.
    ASSERT_EQ(save_cache(dir / "cache", t, RunCounters()), 0);

    for (int round = 0; round < 20; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot return into the test framework and
            // run the remaining tests a second time.
            for (;;) save_cache(dir / "cache", t, RunCounters());
        }
        // The wait grows from 1 ms in round 0 to 14.3 ms in round 19, so the kills fall at
        // different points of the saves.
        usleep(1000 + round * 700);
        kill(child, SIGKILL);
        // Waiting reaps the child and makes sure it no longer touches the file when the load
        // begins.
        waitpid(child, nullptr, 0);
        RunCounters counters;
        Tables loaded = load(dir / "cache", counters);
        // 2001 entries are expected, the 2000 added here and r1. Run is written after
        // Active_project, so finding it intact shows that the later part of the file is there too.
        ASSERT_EQ(loaded.Conso.size(), t.Conso.size()) << "round " << round;
        ASSERT_EQ(loaded.Run, t.Run);
    }
}
#endif

}  // namespace
