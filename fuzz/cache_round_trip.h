// For the fuzz targets whose inputs put the client's names into the tables:
// the cache file saved from the tables loads back as exactly the entries it
// can hold (no tab or line feed in a key, no line feed in a value, neither
// empty), whatever the names hold. Aborts otherwise.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "state/cache_file.h"

namespace cache_round_trip {

inline bool holdable(const std::string& key, const std::string& value) {
    return !key.empty() && !value.empty() && key.find_first_of("\t\n") == std::string::npos &&
           value.find('\n') == std::string::npos;
}

inline const std::string& value_text(const std::string& value) { return value; }
// Numbers are always written, so only their keys decide.
inline std::string value_text(double) { return "x"; }

template <typename Table>
Table holdable_entries(const Table& table) {
    Table kept;
    for (const auto& [key, value] : table)
        if (holdable(key, value_text(value))) kept[key] = value;
    return kept;
}

// The names of a list or set that a save writes: not empty, no tab or line feed.
template <typename Names>
Names holdable_names(const Names& names) {
    Names kept;
    for (const std::string& name : names)
        if (holdable("x", name) && name.find('\t') == std::string::npos) kept.insert(kept.end(), name);
    return kept;
}

template <typename Table>
bool same_keys(const Table& a, const Table& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first) return false;
    return true;
}

inline void check(const std::string& path, const Tables& t, const RunCounters& counters) {
    if (save_cache(path, t, counters) != 0) std::abort();
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) std::abort();
    Tables b;
    RunCounters back;
    load_cache(file, b, back);
    std::fclose(file);
    auto text = [](const TextTable& saved, const TextTable& loaded) { return holdable_entries(saved) == loaded; };
    auto number = [](const NumberTable& saved, const NumberTable& loaded) {
        return same_keys(holdable_entries(saved), loaded);
    };
    auto count = [](const CountTable& saved, const CountTable& loaded) {
        return holdable_entries(saved) == loaded;
    };
    const bool same =
        text(t.Delai, b.Delai) && text(t.Check, b.Check) && text(t.Conso, b.Conso) && number(t.File, b.File) &&
        text(t.Upload, b.Upload) && text(t.Download, b.Download) && text(t.Occupation, b.Occupation) &&
        text(t.Result, b.Result) && text(t.Duree, b.Duree) && count(t.Nb_file_result, b.Nb_file_result) &&
        number(t.Size_file_result, b.Size_file_result) && text(t.Dir, b.Dir) && text(t.Dl_app, b.Dl_app) &&
        text(t.Project, b.Project) && number(t.Ecart_releve, b.Ecart_releve) &&
        number(t.Prochain_releve, b.Prochain_releve) && count(t.New_wu, b.New_wu) &&
        holdable_names(t.New_wu_counted) == b.New_wu_counted && text(t.App, b.App) && text(t.Platform, b.Platform) &&
        holdable_names(t.Active_project) == b.Active_project && number(t.Run, b.Run) &&
        back.last_new_wu == counters.last_new_wu;
    if (!same) std::abort();
}

}  // namespace cache_round_trip
