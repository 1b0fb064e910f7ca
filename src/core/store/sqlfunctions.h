#pragma once

struct sqlite3;

namespace pendra {

// Registers the store's SQL functions on a connection:
//   pd_contains(haystack, needle): 1 when needle occurs in haystack ignoring case (full Unicode
//   case folding), 0 otherwise; NULL or empty operands never match.
void registerSqlFunctions(sqlite3* db);

} // namespace pendra
