// The two implementations of Store; open_store picks one by the URL.
#pragma once

#include <memory>
#include <string>

#include "db/store.h"

namespace report {

std::unique_ptr<Store> open_sqlite_store(const std::string& path, int wait_seconds, StoreResult& result);
std::unique_ptr<Store> open_postgresql_store(const DbTarget& target, int wait_seconds, StoreResult& result);

}  // namespace report
