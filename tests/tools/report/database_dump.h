// The report database's rows as one text, to compare two databases: the
// tests' and the ingest fuzz target's check that two ways of ingesting the
// same files store the same rows.
#pragma once

#include <string>

// Every table's rows, sorted, without generated ids and ingest times;
// numbers written alike for both databases.
std::string dump_database(const std::string& db_url);
// Empty when two dumps are the same, else their first differing lines
// (a full diff of two large dumps would take too long).
std::string dump_difference(const std::string& a, const std::string& b);
