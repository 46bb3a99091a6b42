// Any client_state.xml loads without fault, and the lookups over it, given
// names taken from the document itself and from the raw input, select
// through the index exactly what the XPath queries with bound variables
// select. The final-figures and input-size readers run over it too, and
// find the same over the file read element by element as over the whole
// document.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cache_round_trip.h"
#include "scratch_dir.h"
#include "client/client_state.h"
#include "client/state_file_reader.h"
#include "client/state_index.h"
#include "client/state_queries.h"
#include "observe/input_size.h"
#include "observe/wu_terminee.h"
#include "support/fake_clock.h"

namespace {

constexpr size_t kNamesPerKind = 8;

struct Place {
    std::string data;     // holds client_state.xml
    std::string project;  // a project directory with three small files
};

void put(const std::string& path, size_t bytes) {
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        for (size_t i = 0; i < bytes; ++i) std::fputc('x', file);
        std::fclose(file);
    }
}

const Place& place() {
    static const Place p = [] {
        Place made{scratch_dir::path("client-state"), ""};
        mkdir((made.data + "/projects").c_str(), 0700);
        made.project = made.data + "/projects/p";
        mkdir(made.project.c_str(), 0700);
        put(made.project + "/a", 1);
        put(made.project + "/b", 2);
        put(made.project + "/c", 0);
        return made;
    }();
    return p;
}

// The texts the lookups are given: key values found in the document, and
// pieces of the raw input that may or may not name anything.
struct Names {
    std::vector<std::string> urls, apps, versions, workunits, results;
    std::vector<std::pair<std::string, std::string>> app_versions;  // app name, version number text
};

void add(std::vector<std::string>& list, const char* value) {
    if (list.size() < kNamesPerKind) list.emplace_back(value);
}

Names names_in(const pugi::xml_document& document, const uint8_t* data, size_t size) {
    Names names;
    for (pugi::xml_node root = document.first_child(); root; root = root.next_sibling()) {
        for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling()) {
            const char* kind = e.name();
            if (std::strcmp(kind, "project") == 0) add(names.urls, e.child_value("master_url"));
            if (std::strcmp(kind, "app") == 0) add(names.apps, e.child_value("name"));
            if (std::strcmp(kind, "app_version") == 0) {
                add(names.apps, e.child_value("app_name"));
                add(names.versions, e.child_value("version_num"));
                if (names.app_versions.size() < kNamesPerKind)
                    names.app_versions.emplace_back(e.child_value("app_name"), e.child_value("version_num"));
            }
            if (std::strcmp(kind, "workunit") == 0) {
                add(names.workunits, e.child_value("name"));
                add(names.apps, e.child_value("app_name"));
            }
            if (std::strcmp(kind, "result") == 0) {
                add(names.results, e.child_value("name"));
                add(names.workunits, e.child_value("wu_name"));
            }
        }
    }
    // The first line of the input, and its first 24 bytes, as raw names;
    // C texts, as every name the task gets is.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    for (std::vector<std::string>* list :
         {&names.urls, &names.apps, &names.versions, &names.workunits, &names.results}) {
        list->push_back(raw.substr(0, raw.find('\n')).c_str());
        list->push_back(raw.substr(0, 24).c_str());
        list->push_back(std::string());
    }
    return names;
}

// The file-route selections with the index and without it must agree.
void check_index_against_xpath(ClientStateDoc& state, const Names& names) {
    using namespace state_queries;
    std::vector<pugi::xml_node> indexed;
    std::vector<bool> indexed_flags;
    auto select_all = [&](std::vector<pugi::xml_node>& nodes, std::vector<bool>& flags) {
        for (const std::string& url : names.urls) {
            nodes.push_back(file_project(state, url));
            flags.push_back(file_non_cpu_intensive(state, url));
        }
        // Applications and versions are each project's own.
        for (const std::string& url : names.urls) {
            for (size_t i = 0; i < names.apps.size(); ++i) {
                nodes.push_back(file_app(state, url, names.apps[i]));
                nodes.push_back(
                    file_app_version(state, url, names.apps[i], names.versions[i % names.versions.size()]));
            }
            for (const auto& [app, version] : names.app_versions)
                nodes.push_back(file_app_version(state, url, app, version));
        }
        for (const std::string& wu : names.workunits) nodes.push_back(file_workunit(state, wu));
        for (const std::string& result : names.results) nodes.push_back(file_result(state, result));
    };
    select_all(indexed, indexed_flags);
    std::unique_ptr<StateIndex> index = std::move(state.index);
    std::vector<pugi::xml_node> queried;
    std::vector<bool> queried_flags;
    select_all(queried, queried_flags);
    state.index = std::move(index);
    if (indexed != queried || indexed_flags != queried_flags) std::abort();
}

// Each result with a work unit and a version from the lists, in turn, the
// way the walk meets them.
void run_lookups(TaskContext& ctx, ClientSession& session, const Names& names) {
    CurrentTask& current = session.current;
    for (const std::string& url : names.urls) {
        current.project_url = url;
        lookup_project_name(session);
        lookup_hostid(session);
        lookup_non_cpu_intensive(session, url);
    }
    for (size_t i = 0; i < names.results.size(); ++i) {
        const std::string& result = names.results[i];
        current.result_name = result;
        ctx.tables.Dir[result] = place().project;
        current.wu_name = names.workunits[i % names.workunits.size()];
        lookup_app_name(session);
        lookup_user_friendly_name(session);
        const std::string& version = names.versions[i % names.versions.size()];
        current.version_num_text = version;
        current.version_num = std::atoi(version.c_str());
        lookup_app_version(session);
        measure_work_unit_input(ctx, session);
        ctx.tables.Result[result] = "model;P;app|App;platform;";
        ctx.tables.Download[result] = "P;app|App;1.000000;";
        KeptFinalTimes kept(session, nullptr);
        wu_terminee(ctx, session, kept, result);
    }
    for (const auto& [app, version] : names.app_versions) {
        current.app_name = app;
        current.version_num_text = version;
        ctx.tables.Dl_app.clear();  // measured again for each
        lookup_app_version(session);
    }
}

// Everything the lookups left behind: tables (as the cache file holds
// them), records, and the working values.
std::string outcome(TaskContext& ctx, ClientSession& session, const std::string& cache) {
    if (save_cache(cache, ctx.tables, ctx.counters) != 0) std::abort();
    std::string text;
    if (std::FILE* file = std::fopen(cache.c_str(), "rb")) {
        char block[4096];
        for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, got);
        std::fclose(file);
    }
    const CurrentTask& c = session.current;
    return text + "|" + std::to_string(ctx.output.pending_bytes()) + "|" + c.project_name + "|" + c.hostid_text + "|" +
           c.app_name + "|" + c.user_friendly_name + "|" + c.platform + "|" + std::to_string(c.non_cpu_intensive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = place().data + "/client_state.xml";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    FakeClock clock;  // nothing here may wait on the real clock
    TaskContext ctx;
    ctx.clock = &clock;
    ctx.settings.data_dir = place().data;
    ctx.settings.rpc_port = 1;  // nobody answers: the file route alone is under test
    ClientSession session(ctx);
    pugi::xml_document whole;
    const bool whole_parsed = read_state_file_whole(path, whole);
    if (!load_client_state_file(session)) {
        if (whole_parsed) std::abort();  // the two readers accept the same files
        return 0;
    }
    if (!whole_parsed || !session.state.loaded || !session.state.file_route() || !session.state.index) std::abort();

    const Names names = names_in(whole, data, size);
    check_index_against_xpath(session.state, names);
    run_lookups(ctx, session, names);
    cache_round_trip::check(place().data + "/cache", ctx.tables, ctx.counters);

    // The same lookups over the whole document.
    FakeClock whole_clock;
    TaskContext whole_ctx;
    whole_ctx.clock = &whole_clock;
    whole_ctx.settings = ctx.settings;
    ClientSession whole_session(whole_ctx);
    whole_session.state.document.reset(whole);
    whole_session.state.index = std::make_unique<StateIndex>(whole_session.state.document);
    whole_session.state.loaded = true;
    whole_session.state.source = "file";
    run_lookups(whole_ctx, whole_session, names);
    if (outcome(ctx, session, place().data + "/cache") != outcome(whole_ctx, whole_session, place().data + "/cache"))
        std::abort();
    return 0;
}
