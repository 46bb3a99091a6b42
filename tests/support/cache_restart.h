// The task killed and started again in the same place: what it knew comes
// back from the cache file alone (the run lists and counters start empty).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "state/cache_file.h"
#include "state/task_context.h"

inline void restart_from_cache(TaskContext& ctx, const std::string& cache_path) {
    ASSERT_EQ(save_cache(cache_path, ctx.tables, ctx.counters), 0);
    ctx.tables = Tables();
    ctx.lists = RunLists();
    ctx.counters = RunCounters();
    std::FILE* file = std::fopen(cache_path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    load_cache(file, ctx.tables, ctx.counters);
    std::fclose(file);
}
