/*
 * Writes three run counters as text lines to a temporary file, renames it over the checkpoint,
 * then saves the cache; loading reads the lines back in the same order.
 */
#include "state/checkpoint.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_ipc.h"
#include "filesys.h"
#include "state/cache_file.h"

int save_checkpoint(TaskContext& ctx) {
    std::FILE* temp = std::fopen("temp", "w");
    if (temp == nullptr) return 1;
    std::fprintf(temp, "%d\n", ctx.counters.cycles_done);
    std::fprintf(temp, "%d\n", ctx.counters.last_cycle_start);
    std::fprintf(temp, "%d\n", ctx.counters.start_time);
    bool written = !std::ferror(temp);
    // fclose writes out what is still buffered, so a full disk may show only here; returning
    // before the rename keeps the old checkpoint.
    if (std::fclose(temp) != 0 || !written) return 1;

    std::string resolved;
    boinc_resolve_filename_s("checkpoint", resolved);
    // Cleared so that a rename failing without setting errno yields EIO, not a stale number.
    errno = 0;
    if (boinc_rename("temp", resolved.c_str()) != 0) return errno != 0 ? errno : EIO;

    if (save_cache(ctx.cache_path, ctx.tables, ctx.counters) != 0) return 1;
    return 0;
}

void load_checkpoint(std::FILE* file, RunCounters& counters) {
    int32_t* fields[] = {&counters.cycles_done, &counters.last_cycle_start, &counters.start_time};
    for (int32_t* field : fields) {
        char line[1000] = {0};
        if (std::fgets(line, sizeof line, file) == nullptr) line[0] = '\0';
        char* token = line + std::strspn(line, "\t");
        token[std::strcspn(token, "\t")] = '\0';
        *field = std::atoi(token);
    }
}
