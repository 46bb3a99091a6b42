// Names the client hands over, however hostile (";", tabs, line feeds,
// apostrophes, quotes, "..", "/" and "\"), in project URLs, names and file
// names: each selects only what it names, no path leads out of its own
// directory, and the cache file written afterwards loads back intact, the
// entries it cannot hold (a tab or line feed in a key, a line feed in a
// value) left out. The walk, the output watch and the finish sweep run
// against the substitute client with a client_state.xml (file route) and
// without one (rpc route).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "observe/finish_sweep.h"
#include "observe/output_watch.h"
#include "observe/walk_fixture.h"
#include "state/cache_file.h"
#include "state/table_keys.h"
#include "storage/data_dir.h"
#include "support/restart_checks.h"

namespace {

const std::vector<std::string>& hostile() {
    static const std::vector<std::string> texts = {
        ";", "\t", "\n", "'", "\"", "..", "/", "\\", "' or '1'='1", "]|//*[", "$value", "../..", "a\\..\\b",
    };
    return texts;
}

// A byte size nothing of the client's own adds up to: it would show that a
// file outside the project directories was measured.
constexpr size_t kOutsideBytes = 7001;

bool holds_tab_or_line_feed(const std::string& text) { return text.find_first_of("\t\n") != std::string::npos; }

// Everything the client says about its k-th project, hostile text inside
// every name (inside, since the rpc route trims the ends of texts).
struct Named {
    int k;
    std::string h;
    std::string url() const { return "http://h" + std::to_string(k) + ".example/" + h + "x/"; }
    std::string project() const { return "P" + std::to_string(k) + h + "x"; }
    std::string app() const { return "app" + std::to_string(k) + h + "x"; }
    std::string friendly() const { return "App" + std::to_string(k) + h + "x"; }
    std::string wu() const { return "wu" + std::to_string(k) + h + "x"; }
    std::string result() const { return wu() + "_0"; }
    std::string input() const { return "in" + std::to_string(k) + h + "x"; }
    std::string exe() const { return "exe" + std::to_string(k) + h + "x"; }
    double cpu() const { return 100.5 + k; }
};

class HostileNames : public WalkFixture {
protected:
    HostileNames() {
        for (size_t k = 0; k < hostile().size(); ++k) named.push_back({static_cast<int>(k), hostile()[k]});
        // Where a path that escaped would lead.
        write_file(data / "secret", std::string(kOutsideBytes, 's'));
        write_file(data / "projects/secret", std::string(kOutsideBytes, 's'));
        write_file(data / "projects/secret_0", std::string(kOutsideBytes, 's'));
        write_file(data / "slots/secret", std::string(kOutsideBytes, 's'));
    }

    // The client's state: one project per hostile text, plus projects whose
    // URL alone would name the projects directory or the data directory, and
    // a work unit whose input files all point outside.
    std::vector<client_xml::ProjectState> state(bool finished) {
        std::vector<client_xml::ProjectState> projects;
        const std::vector<std::string> escaping = {"../secret", "..\\secret", "/secret", "..", ".", "../projects/secret"};
        for (const Named& n : named) {
            client_xml::ProjectState p;
            p.project = {n.url(), n.project(), 100 + n.k, false};
            p.apps = {{n.app(), n.friendly()}};
            p.app_versions = {{n.app(), 100, "plat" + n.h + "x", "", {n.exe(), "../secret", "../../secret"}}};
            p.workunits = {{n.wu(), n.app(), 100, {n.input()}}};
            client_xml::Result r = executing(n.result(), n.wu(), n.url());
            if (finished) {
                r.active_task = false;
                r.state = 5;
                r.ready_to_report = true;
                r.final_cpu_time = n.cpu();
                r.final_elapsed_time = 2 * n.cpu();
            }
            p.results = {r};
            projects.push_back(p);
            const std::string dir = project_dir_of(data.path(), n.url());
            if (is_plain_file_name(n.input())) write_file(dir + "/" + n.input(), std::string(10 + n.k, 'i'));
            if (is_plain_file_name(n.exe())) write_file(dir + "/" + n.exe(), std::string(20 + n.k, 'e'));
        }
        for (const char* url : {"http://../", "http://./", "..", "http://../../"}) {
            client_xml::ProjectState p;
            p.project = {url, std::string("Up") + url, 7, false};
            p.apps = {{"upapp", "Up"}};
            p.app_versions = {{"upapp", 1, "plat", "", escaping}};
            p.workunits = {{std::string("upwu") + url, "upapp", 1, escaping}};
            client_xml::Result r = executing(std::string("upwu") + url + "_0", std::string("upwu") + url, url, 1);
            if (finished) {
                r.active_task = false;
                r.state = 5;
                r.ready_to_report = true;
            }
            p.results = {r};
            projects.push_back(p);
        }
        return projects;
    }

    std::vector<client_xml::Result> results_of(const std::vector<client_xml::ProjectState>& projects) {
        std::vector<client_xml::Result> list;
        for (const client_xml::ProjectState& p : projects) list.insert(list.end(), p.results.begin(), p.results.end());
        return list;
    }

    // Every path the tables hold lies below data/projects/<one name>/.
    void expect_paths_inside() {
        const std::string projects = data / "projects/";
        auto inside = [&](const std::string& path, bool is_dir) {
            if (path.compare(0, projects.size(), projects) != 0) return false;
            const std::string rest = path.substr(projects.size());
            const size_t slash = rest.find('/');
            const std::string dir = rest.substr(0, slash);
            if (!is_plain_file_name(dir)) return false;
            if (is_dir) return slash == std::string::npos;
            return slash != std::string::npos && is_plain_file_name(rest.substr(slash + 1));
        };
        for (const auto& [name, dir] : ctx.tables.Dir) EXPECT_TRUE(inside(dir, true)) << name << " -> " << dir;
        for (const auto& [path, bytes] : ctx.tables.File) {
            EXPECT_TRUE(inside(path, false)) << path;
            EXPECT_NE(bytes, kOutsideBytes) << path;
        }
        for (const auto& [app, value] : ctx.tables.Dl_app)
            EXPECT_EQ(value.find(std::to_string(kOutsideBytes)), std::string::npos) << value;
        for (const auto& [name, value] : ctx.tables.Download)
            EXPECT_EQ(value.find(std::to_string(kOutsideBytes)), std::string::npos) << value;
        for (const auto& [key, bytes] : ctx.tables.Size_file_result) EXPECT_NE(bytes, kOutsideBytes) << key;
    }

    // Each result carries its own project, application and platform.
    void expect_each_result_named_right(bool file_route) {
        for (const Named& n : named) {
            auto descriptor = ctx.tables.Result.find(n.result());
            ASSERT_NE(descriptor, ctx.tables.Result.end()) << n.result();
            const std::string expected = std::string(kModel) + ";" + n.project() + ";" + n.app() + "|" +
                                         n.friendly() + ";plat" + n.h + "x;";
            EXPECT_EQ(descriptor->second, expected) << n.result();
            EXPECT_EQ(ctx.tables.Project[n.url()], n.project());
            if (!file_route) continue;
            // Inputs measured in their own project directory only. Some
            // names no Windows file system holds (tab, line feed, quote):
            // there the client can have no such file either.
            const std::string dir = project_dir_of(data.path(), n.url());
            auto on_disk = [&](const std::string& name) {
                return is_plain_file_name(name) && file_exists(dir + "/" + name);
            };
            if (on_disk(n.input())) {
                EXPECT_EQ(ctx.tables.Download[n.result()], n.project() + ";" + n.app() + "|" + n.friendly() + ";" +
                                                               std::to_string(10 + n.k) + ".000000;")
                    << n.result();
            } else {
                EXPECT_EQ(ctx.tables.Download.count(n.result()), 0u) << n.result();
            }
            if (on_disk(n.exe())) {
                EXPECT_EQ(ctx.tables.Dl_app[app_key(n.url(), n.app())], n.project() + ";" + n.app() + "|" + n.friendly() + ";" +
                                                          std::to_string(20 + n.k) + ".000000");
            }
        }
    }

    // The sweep finds each result's own final figures in the state.
    void expect_finish_groups(const std::vector<std::string>& records, bool file_route) {
        for (const Named& n : named) {
            char cpu[64];
            std::snprintf(cpu, sizeof cpu, file_route ? "%f" : "%.0f", file_route ? n.cpu() : n.cpu() - 0.5);
            const std::string wu = n.wu();
            bool found = false;
            const std::string all = [&] {
                std::string text;
                for (const std::string& r : records) text += r + "\n";
                return text;
            }();
            size_t at = all.find(";duree|" + wu + ";");
            if (at != std::string::npos) {
                const size_t end = all.find(";\n", at + wu.size() + 8);
                const std::string record = all.substr(at, end - at);
                found = record.find(std::string(";") + cpu + ";") != std::string::npos;
            }
            EXPECT_TRUE(found) << "no duree record with " << cpu << " for " << wu;
        }
        EXPECT_TRUE(ctx.tables.Result.empty());
    }

    // Saved, the cache loads back with every line whole, and holds exactly
    // the entries it can hold.
    void expect_cache_round_trip() {
        ASSERT_EQ(save_cache(data / "cache", ctx.tables, ctx.counters), 0);
        Tables back = load_cache_checked(data / "cache");
        auto expect_same = [](const TextTable& saved, const TextTable& loaded, const char* keyword) {
            TextTable kept;
            for (const auto& [key, value] : saved)
                if (!holds_tab_or_line_feed(key) && value.find('\n') == std::string::npos && !value.empty())
                    kept[key] = value;
            EXPECT_EQ(loaded, kept) << keyword;
        };
        expect_same(ctx.tables.Result, back.Result, "Result");
        expect_same(ctx.tables.Delai, back.Delai, "Delai");
        expect_same(ctx.tables.Dir, back.Dir, "Dir");
        expect_same(ctx.tables.Download, back.Download, "Download");
        expect_same(ctx.tables.Project, back.Project, "Project");
        expect_same(ctx.tables.App, back.App, "App");
        expect_same(ctx.tables.Platform, back.Platform, "Platform");
        expect_same(ctx.tables.Dl_app, back.Dl_app, "Dl_app");
        expect_same(ctx.tables.Conso, back.Conso, "Conso");
        expect_same(ctx.tables.Check, back.Check, "Check");
        for (const auto& [key, value] : ctx.tables.Run)
            EXPECT_EQ(back.Run.count(key), holds_tab_or_line_feed(key) ? 0u : 1u) << key;
        for (const auto& [key, value] : ctx.tables.File)
            EXPECT_EQ(back.File.count(key), holds_tab_or_line_feed(key) ? 0u : 1u) << key;
        // The hostile names did reach the tables: some entries were left out.
        EXPECT_LT(back.Result.size(), ctx.tables.Result.size());
    }

    void run(bool file_route) {
        std::vector<client_xml::ProjectState> running = state(false);
        set_state(running);
        if (!file_route) remove_state_file();
        CycleOutput first = cycle(results_of(running));
        expect_each_result_named_right(file_route);
        expect_paths_inside();

        // An output file that a name with ".." would point at, outside.
        ctx.tables.Result["../secret"] = "x;P;a|A;p;";
        ctx.tables.Dir["../secret"] = data / "projects/somewhere";
        ctx.tables.Nb_file_result["../secret"] = 1;
        output_watch(ctx, session);
        EXPECT_EQ(ctx.lists.pending_upload.count("../secret"), 0u);
        expect_paths_inside();
        expect_cache_round_trip();
        ctx.tables.Result.erase("../secret");
        ctx.tables.Dir.erase("../secret");
        ctx.tables.Nb_file_result.erase("../secret");

        std::vector<client_xml::ProjectState> done = state(true);
        set_state(done);
        if (!file_route) remove_state_file();
        client.set_all_results(client_xml::results(results_of(done)));
        cycle({});
        finish_sweep(ctx, session);
        expect_finish_groups(new_records(), file_route);
        expect_paths_inside();
    }

    std::vector<Named> named;
};

TEST_F(HostileNames, FileRouteSelectsOnlyWhatEachNameNamesAndStaysInside) { run(true); }

TEST_F(HostileNames, RpcRouteSelectsOnlyWhatEachNameNamesAndStaysInside) { run(false); }

}  // namespace
