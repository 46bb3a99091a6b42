// Any cache file loads without fault, and what it yields survives a save
// and a second load unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch_dir.h"
#include "state/cache_file.h"

namespace {

Tables load(std::FILE* file, RunCounters& counters) {
    Tables tables;
    load_cache(file, tables, counters);
    return tables;
}

bool same_keys(const NumberTable& a, const NumberTable& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first) return false;
    return true;
}

// Numbers are rounded to six decimals by a save, so number tables must
// keep their keys; texts and counts must come back exactly.
bool same(const Tables& a, const Tables& b) {
    return a.Delai == b.Delai && a.Check == b.Check && a.Conso == b.Conso && same_keys(a.File, b.File) &&
           a.Upload == b.Upload && a.Download == b.Download && a.Occupation == b.Occupation &&
           a.Result == b.Result && a.Duree == b.Duree && a.Nb_file_result == b.Nb_file_result &&
           same_keys(a.Size_file_result, b.Size_file_result) && a.Dir == b.Dir && a.Dl_app == b.Dl_app &&
           a.Project == b.Project && a.New_wu == b.New_wu &&
           a.New_wu_counted == b.New_wu_counted && a.App == b.App && a.Platform == b.Platform &&
           a.Active_project == b.Active_project && same_keys(a.Run, b.Run) &&
           same_keys(a.Ecart_releve, b.Ecart_releve) && same_keys(a.Prochain_releve, b.Prochain_releve);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (input == nullptr) return 0;
    RunCounters counters;
    Tables first = load(input, counters);
    std::fclose(input);

    static const std::string path = scratch_dir::path("cache") + "/cache";
    if (save_cache(path, first, counters) != 0) std::abort();
    std::FILE* saved = std::fopen(path.c_str(), "r");
    RunCounters again;
    Tables second = load(saved, again);
    std::fclose(saved);
    if (!same(first, second) || again.last_new_wu != counters.last_new_wu) std::abort();
    return 0;
}
