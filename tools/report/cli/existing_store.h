// Opens a report database that ingest made, for a command that reads it or
// adds to it; says on stderr why not.
#pragma once

#include <memory>

#include "db/store.h"

namespace report {

std::unique_ptr<Store> open_existing_store(const DbTarget& target);

}  // namespace report
