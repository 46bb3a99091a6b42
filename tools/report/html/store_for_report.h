// Opens the report database for reading; says on stderr why not.
#pragma once

#include <memory>

#include "db/store.h"

namespace report_html {

std::unique_ptr<report::Store> open_existing_store(const report::DbTarget& target);

}  // namespace report_html
