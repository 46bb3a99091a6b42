// The collector tables: what the observation learns about results, work
// units, applications and projects. Each is named by its cache keyword.
// Maps iterate in ascending byte-wise key order, the order the cache file
// and the records list them in. The keys of the application tables are
// made in state/table_keys.h.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

using TextTable = std::map<std::string, std::string>;
using NumberTable = std::map<std::string, double>;
using CountTable = std::map<std::string, int32_t>;

struct Tables {
    TextTable Delai;              // result -> received time ";" report deadline
    TextTable Check;              // result -> descriptor, then ";" cpu|checkpoint samples
    TextTable Conso;              // result -> descriptor, then ";" working set samples
    NumberTable File;             // input file path -> size
    TextTable Upload;             // result -> descriptor ";" output bytes ";" final cpu
    TextTable Download;           // result -> project ";" app|friendly ";" input bytes ";" ...
    TextTable Occupation;         // result -> descriptor, then ";" slot KiB samples
    TextTable Result;             // result -> result descriptor
    TextTable Duree;              // result -> descriptor ";" final cpu ";" final elapsed
    CountTable Nb_file_result;    // result -> one more than the highest output index seen
    NumberTable Size_file_result; // result "_" index -> last size seen
    TextTable Dir;                // result -> project directory
    TextTable Dl_app;             // app_key -> project ";" app|friendly ";" size
    TextTable Project;            // master URL -> project name
    NumberTable Ecart_releve;     // result -> sampling interval
    NumberTable Prochain_releve;  // result -> next sample due
    CountTable New_wu;            // project ";" app|friendly -> new work units ("New wu")
    std::set<std::string> New_wu_counted;  // results already in New_wu this period
    TextTable App;                // app_key -> user-friendly name
    TextTable Platform;           // platform_key -> platform
    std::vector<std::string> Active_project;  // projects reported in this task
    NumberTable Run;              // run_key -> executing cycles, weighted
};
