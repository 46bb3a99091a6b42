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

Tables load_text(const std::string& text, RunCounters& counters) {
    TempDir dir;
    write_file(dir / "cache", text);
    return load(dir / "cache", counters);
}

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
    t.Dl_app["a"] = "P;a|A;3.000000";
    t.Project["http://p/"] = "P";
    t.Ecart_releve["r1"] = 36;
    t.Prochain_releve["r1"] = 1700000036;
    t.New_wu["P;a|A"] = 2;
    t.New_wu_counted = {"r0", "r1"};
    t.App["a"] = "A";
    t.Platform["a_712"] = "x86_64-pc-linux-gnu";
    t.Active_project = {"P", "P", "Q"};
    t.Run["r1;desc"] = 2.75;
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
    EXPECT_NE(text.find("New wu\tP;a|A\t2\n"), std::string::npos);
    EXPECT_NE(text.find("Run\tr1;desc\t2.750000\n"), std::string::npos);
    EXPECT_NE(text.find("File\t/d/projects/p/in\t512.000000\n"), std::string::npos);
    // Sections come in their fixed order.
    EXPECT_LT(text.find("Delai\t"), text.find("Check\t"));
    // The names counted in this period, right after their counts.
    EXPECT_NE(text.find("New wu\tP;a|A\t2\nNew_wu_counted\tr0\nNew_wu_counted\tr1\nLast_new_wu\t"),
              std::string::npos)
        << text;
    EXPECT_LT(text.find("Active_project\t"), text.find("Run\t"));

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
    EXPECT_TRUE(t.Delai.empty());
    EXPECT_EQ(t.Nb_file_result.at("r"), 0);
    EXPECT_EQ(t.Result.at("r"), "text\twith\ttabs");
}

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
    t.Result["bad\tkey"] = "x";
    t.Result["bad\nkey"] = "x";
    t.Result["line"] = "two\nlines";
    t.Result["good"] = "ok";
    t.Active_project = {"a\nb", "fine"};
    t.New_wu_counted = {"", "a\tb", "ok_0"};
    ASSERT_EQ(save_cache(dir / "cache", t, RunCounters()), 0);
    RunCounters counters;
    Tables loaded = load(dir / "cache", counters);
    EXPECT_EQ(loaded.Result, (TextTable{{"good", "ok"}}));
    EXPECT_EQ(loaded.Active_project, (std::vector<std::string>{"fine"}));
    EXPECT_EQ(loaded.New_wu_counted, (std::set<std::string>{"ok_0"}));
}

TEST(CacheFile, UnwritableDirectoryKeepsTheOldFile) {
    TempDir dir;
    EXPECT_EQ(save_cache(dir / "missing/cache", every_section(), RunCounters()), 1);
}

#ifndef _WIN32  // fork; on Windows the soak test stops the whole task in its saves
// A task stopped at any moment of a save leaves a cache file that loads whole.
TEST(CacheFile, KilledDuringSavesLeavesACompleteFile) {
    TempDir dir;
    Tables t = every_section();
    for (int i = 0; i < 2000; ++i) t.Conso["result_" + std::to_string(i)] = std::string(200, 'x');
    ASSERT_EQ(save_cache(dir / "cache", t, RunCounters()), 0);

    for (int round = 0; round < 20; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) save_cache(dir / "cache", t, RunCounters());
        }
        usleep(1000 + round * 700);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        RunCounters counters;
        Tables loaded = load(dir / "cache", counters);
        ASSERT_EQ(loaded.Conso.size(), t.Conso.size()) << "round " << round;
        ASSERT_EQ(loaded.Run, t.Run);
    }
}
#endif

}  // namespace
