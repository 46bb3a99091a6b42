/*
 * Turns the command's arguments into one ServerFigures record and has the store finish the
 * matching own result with it. Arguments are first gathered as text by option name, then checked
 * for presence and converted to numbers, so bad usage returns 2 before a database is opened. The
 * store call reports in two ways: a StoreResult for failure, and an OwnFinish outcome that picks
 * the message and exit code.
 */
#include "own/own_result_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "cli/existing_store.h"
#include "db/store.h"

namespace {

// A number as a whole text, finite; nullopt otherwise.
std::optional<double> number(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't use, so "12s" leaves end at "s" and is refused.
    // Empty text needs its own test, since end then points at the terminator as after a full
    // parse. "nan", "inf" and "1e999" parse whole but are not finite.
    if (text.empty() || *end || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

const report::Command kOwnResultCommand = {
    "own-result",
    "[--db URL] --host ID --workunit NAME --elapsed SECONDS --cpu-time SECONDS --reported TIME "
    "[--peak-working-set BYTES] [--peak-disk BYTES]",
    {report::kDbNote, "TIME: seconds since the epoch; a peak of 0 is none known"},
    run_own_result_command,
};

int run_own_result_command(const std::vector<std::string>& args) {
    static const std::vector<std::string> options = {"--db",      "--host",     "--workunit",         "--elapsed",
                                                     "--cpu-time", "--reported", "--peak-working-set", "--peak-disk"};
    std::map<std::string, std::string> given;
    for (size_t i = 0; i < args.size(); ++i) {
        // Options come in pairs, so a name in last place has no value and is refused even when
        // known.
        const bool last = i + 1 == args.size();
        bool known = false;
        for (const std::string& o : options) known = known || args[i] == o;
        if (!known || last)
            return report::usage_error(kOwnResultCommand, report::wrong_argument(args[i], last, options));
        // The value is taken unchecked, even if it looks like an option; a repeated option keeps
        // its last value.
        given[args[i]] = args[i + 1];
        ++i;
    }
    for (const char* needed : {"--host", "--workunit", "--elapsed", "--cpu-time", "--reported"})
        if (!given.count(needed)) return report::usage_error(kOwnResultCommand, std::string(needed) + " is needed");
    report::ServerFigures f;
    f.workunit = given["--workunit"];
    std::map<std::string, double> values;
    for (const auto& [option, text] : given) {
        // These two stay text; the others must be numbers, the host ID included.
        if (option == "--db" || option == "--workunit") continue;
        const std::optional<double> v = number(text);
        if (!v || *v < 0)
            return report::usage_error(kOwnResultCommand, option + " " + text + ": not a number of 0 or more");
        values[option] = *v;
    }
    f.host_id = static_cast<int64_t>(values["--host"]);
    f.elapsed = values["--elapsed"];
    f.cpu_time = values["--cpu-time"];
    f.reported_at = static_cast<int64_t>(values["--reported"]);
    // An absent peak reads as 0 from the map, so it is left unset just like a given 0.
    if (values["--peak-working-set"] > 0) f.peak_working_set = static_cast<int64_t>(values["--peak-working-set"]);
    // Bytes to KiB: 1048576 becomes 1024.
    if (values["--peak-disk"] > 0) f.peak_slot_kib = values["--peak-disk"] / 1024;

    std::unique_ptr<report::Store> store = report::open_existing_store(report::parse_db_url(given["--db"]));
    if (!store) return 1;
    report::OwnFinish outcome = report::OwnFinish::NotFound;
    const report::StoreResult r = store->finish_own_result(f, outcome);
    // The outcome counts only once the store call has succeeded.
    if (!r.ok()) {
        std::fprintf(stderr, "taskscope-report: %s\n", r.message.c_str());
        return 1;
    }
    const std::string which = "own result of work unit " + f.workunit + " on host " + given["--host"];
    switch (outcome) {
        case report::OwnFinish::Finished: std::printf("%s: finished as the project has it\n", which.c_str()); return 0;
        case report::OwnFinish::AlreadyFinished:
            std::printf("%s: already finished, kept\n", which.c_str());
            return 0;
        case report::OwnFinish::NotFound: break;
    }
    std::fprintf(stderr, "taskscope-report: no %s (ingest its output file first)\n", which.c_str());
    return 1;
}
