/*
 * Opens the report database with the backend the target asks for, handing over the wait and
 * result.
 */
#include "db/store.h"

#include "db/store_backends.h"

namespace report {

std::unique_ptr<Store> open_store(const DbTarget& target, int wait_seconds, StoreResult& result) {
    if (target.postgresql) return open_postgresql_store(target, wait_seconds, result);
    return open_sqlite_store(target.location, wait_seconds, result);
}

}  // namespace report
