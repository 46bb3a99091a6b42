// The behaviour of a substitute vendor library, read from an environment
// variable at every call so one loaded library can play many scenarios:
//   TS_CUDA="device=GeForce GTX 1050 Ti|1392000|6;device=...;init=100"
// Entries are separated by ";", fields of a repeated entry by "|".
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Per platform, chosen by the build (posix/ or win32/).
#include "misbehave.h"

namespace substitute {

// "a|b|c" -> {"a", "b", "c"}.
inline std::vector<std::string> split_fields(const std::string& value) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t bar = value.find('|', start);
        fields.push_back(value.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return fields;
        start = bar + 1;
    }
}

class Scenario {
public:
    explicit Scenario(const char* variable) {
        const char* text = getenv(variable);
        std::string all = text != nullptr ? text : "";
        size_t start = 0;
        while (start <= all.size()) {
            size_t end = all.find(';', start);
            if (end == std::string::npos) end = all.size();
            std::string entry = all.substr(start, end - start);
            size_t equals = entry.find('=');
            if (equals != std::string::npos) entries_.push_back({entry.substr(0, equals), entry.substr(equals + 1)});
            start = end + 1;
        }
    }

    // The value of the last entry named `key`, or `fallback`.
    int number(const std::string& key, int fallback) const {
        int value = fallback;
        for (const auto& entry : entries_) {
            if (entry.first == key) value = atoi(entry.second.c_str());
        }
        return value;
    }
    bool has(const std::string& key) const {
        for (const auto& entry : entries_) {
            if (entry.first == key) return true;
        }
        return false;
    }
    // "ordinal:code" entries: the code for `ordinal`, or 0.
    int code_for(const std::string& key, int ordinal) const {
        for (const auto& entry : entries_) {
            if (entry.first != key) continue;
            size_t colon = entry.second.find(':');
            if (atoi(entry.second.c_str()) == ordinal) {
                return colon == std::string::npos ? 1 : atoi(entry.second.c_str() + colon + 1);
            }
        }
        return 0;
    }
    // Every entry named `key`, split into its "|" fields, in order.
    std::vector<std::vector<std::string>> rows(const std::string& key) const {
        std::vector<std::vector<std::string>> rows;
        for (const auto& entry : entries_) {
            if (entry.first == key) rows.push_back(split_fields(entry.second));
        }
        return rows;
    }
    // All entries in order, for scenarios where position matters.
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

    // "crash=<n>[:<kind>]" and "hang=<n>": fault or stall on reaching the
    // n-th device, the way a broken driver does (kinds: misbehave.h).
    void misbehave_at(int ordinal) const {
        for (const auto& entry : entries_) {
            if (entry.first == "hang" && atoi(entry.second.c_str()) == ordinal) hang();
            if (entry.first == "crash" && atoi(entry.second.c_str()) == ordinal) {
                size_t colon = entry.second.find(':');
                crash(colon == std::string::npos ? "SEGV" : entry.second.substr(colon + 1));
            }
        }
    }

    // "home_cache=<report path>": behave as a runtime that keeps a cache in
    // its user's home whatever it is told (PoCL's kernel cache, NVIDIA's
    // compute cache): leave a file in the cache folder the environment
    // names, and write to the report, one "NAME=value" a line, the
    // variables that decide where such files go, the file's path last.
    void leave_cache_file() const {
        if (!has("home_cache")) return;
        const std::filesystem::path folder = cache_folder() / "pocl" / "kcache";
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::filesystem::path file = folder / "tempfile_substitute";
        if (FILE* cache = fopen(file.string().c_str(), "w")) fclose(cache);
        FILE* report = fopen(text("home_cache").c_str(), "w");
        if (report == nullptr) return;
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR", "USERPROFILE",
                                 "APPDATA", "LOCALAPPDATA", "TEMP", "TMP", "POCL_KERNEL_CACHE", "CUDA_CACHE_DISABLE",
                                 "MESA_SHADER_CACHE_DISABLE", "NEO_CACHE_PERSISTENT"}) {
            const char* value = getenv(name);
            if (value != nullptr) fprintf(report, "%s=%s\n", name, value);
        }
        fprintf(report, "cache_file=%s\n", file.string().c_str());
        fclose(report);
    }

private:
    // The value of the last entry named `key`, or the empty text.
    std::string text(const std::string& key) const {
        std::string value;
        for (const auto& entry : entries_) {
            if (entry.first == key) value = entry.second;
        }
        return value;
    }

    // Where PoCL puts its kernel cache.
    static std::filesystem::path cache_folder() {
#ifdef _WIN32
        const char* local = getenv("LOCALAPPDATA");
        return local != nullptr ? local : ".";
#else
        if (const char* xdg = getenv("XDG_CACHE_HOME")) return xdg;
        const char* home = getenv("HOME");
        return std::filesystem::path(home != nullptr ? home : ".") / ".cache";
#endif
    }

    std::vector<std::pair<std::string, std::string>> entries_;
};

inline int field_number(const std::vector<std::string>& row, size_t i) {
    return i < row.size() ? atoi(row[i].c_str()) : 0;
}
inline std::string field_text(const std::vector<std::string>& row, size_t i) {
    return i < row.size() ? row[i] : std::string();
}

}  // namespace substitute
