// SQLite's memory straight from the C library, not through the sanitizer's
// allocator: SQLite is not ours to check, and under that allocator its
// statements compile several times slower. Each block carries its size in
// front, for SQLite's xSize. Call install() before SQLite's first use.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace sqlite_plain_memory {

inline void* sized(void* block, int n) {
    if (!block) return nullptr;
    *static_cast<int64_t*>(block) = n;
    return static_cast<int64_t*>(block) + 1;
}
inline void* head_of(void* p) { return static_cast<int64_t*>(p) - 1; }

inline void* allocate(int n) { return sized(__libc_malloc(static_cast<size_t>(n) + 8), n); }
inline void release(void* p) {
    if (p) __libc_free(head_of(p));
}
inline void* resize(void* p, int n) { return sized(__libc_realloc(head_of(p), static_cast<size_t>(n) + 8), n); }
inline int size_of(void* p) { return p ? static_cast<int>(*static_cast<int64_t*>(head_of(p))) : 0; }
inline int round_up(int n) { return (n + 7) & ~7; }
inline int start(void*) { return SQLITE_OK; }
inline void stop(void*) {}

inline void install() {
    static const sqlite3_mem_methods plain = {allocate, release, resize, size_of, round_up, start, stop, nullptr};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &plain) != SQLITE_OK) std::abort();
}

}  // namespace sqlite_plain_memory
