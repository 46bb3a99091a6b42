// The report database's tables, one text for both databases; "@ID@" marks
// the generated key columns, which each backend spells its own way.
#pragma once

namespace report {

extern const char* const kSchemaSql;

}  // namespace report
