// Import of CSV files into tables and export of tables as CSV.
//
// CSV is RFC 4180 in UTF-8: a header row of field names, fields separated by
// commas, quoted fields may hold commas, quotes ("") and line breaks.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dbhost/field_type.h"
#include "store/catalog.h"

namespace dbhost::io {

struct ImportOptions {
  // Types chosen for some fields by name; any other field is alpha as wide as
  // its longest value (at least 1, at most 255 characters).
  std::vector<std::pair<std::string, FieldType>> types;
  bool replace = false;  // replace an existing table; else an existing one is an error
  // Called now and then with the records read so far (progress on long work).
  std::function<void(long long records)> progress;
};

struct ImportResult {
  long long records = 0;
  Schema schema;
};

// Imports `csv` into the table file `table`, records in file order. The table
// is staged and renamed in only when complete: a malformed row, a ragged row,
// a bad header (empty or duplicate field name) or bytes that are not UTF-8
// throw dbhost::Error with the line number and leave no table behind.
ImportResult importCsv(store::Catalog& catalog, const std::filesystem::path& csv,
                       const std::filesystem::path& table, const ImportOptions& options);

// Writes the table as CSV with a header row, records in physical order,
// blank as empty, money as a plain decimal. Returns the number of records.
long long exportCsv(store::Catalog& catalog, const std::filesystem::path& table, std::ostream& out);

}  // namespace dbhost::io
