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
// A text that is not a value of its field's given type (letters in an N
// field) throws naming the line and field; an alpha text longer than its
// field is cut to the width, counted in characters. Empty lines are skipped.
// Takes the write lock of the table's directory. Throws when the table
// exists and `options.replace` is false, leaving it as it was, and when a
// type is given for a field the header does not have.
ImportResult importCsv(store::Catalog& catalog, const std::filesystem::path& csv,
                       const std::filesystem::path& table, const ImportOptions& options);

// Writes the table as CSV with a header row, records in physical order,
// blank as empty, money as a plain decimal. Returns the number of records.
// The forms of the values are those of io/field_text.h; fields are quoted
// only when they must be, and records end in CRLF. Takes the read lock of
// the table's directory and never writes the table. Throws dbhost::Error
// when the table is missing or not a table, or `out` fails.
long long exportCsv(store::Catalog& catalog, const std::filesystem::path& table, std::ostream& out);

}  // namespace dbhost::io
