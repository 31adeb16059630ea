// Import of CSV files into tables and export of tables as CSV.
//
// CSV is RFC 4180: a header row of field names, fields separated by commas
// (on import also by semicolons or tabs), quoted fields may hold the
// delimiter, quotes ("") and line breaks. Export writes UTF-8; import reads
// UTF-8 or a named encoding.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbhost/field_type.h"
#include "store/catalog.h"

namespace dbhost::io {

struct ImportOptions {
  // New names for some of the header's columns: {column in the header,
  // field name in the table}; the header's name is matched in any case. A
  // column "A+B+..." (when the header has no column of that name) makes a
  // new field of the texts of columns A, B, ... joined with one space,
  // blank ones skipped ("First Name+Last Name" = "Name"); the columns stay.
  std::vector<std::pair<std::string, std::string>> names;
  // Types chosen for some fields by name (the table's name, or the header's
  // when the column was renamed); any other field is alpha as wide as its
  // longest value (at least 1, at most 255 characters).
  std::vector<std::pair<std::string, FieldType>> types;
  char delimiter = 0;    // the field delimiter; 0: found from the header line
  // The file's encoding, as ICU names it; empty: UTF-8. A byte order mark
  // (UTF-8, UTF-16, UTF-32) tells the encoding whatever this says.
  std::string encoding;
  // A field whose ZIP codes are put in their written form (io/zip_code.h);
  // empty: none.
  std::string zipField;
  bool replace = false;  // replace an existing table; else an existing one is an error
  // Called now and then with the records read so far (progress on long work).
  std::function<void(long long records)> progress;
};

struct ImportResult {
  long long records = 0;
  Schema schema;
  char delimiter = ',';      // the delimiter used
  long long emptyRows = 0;   // rows of empty fields only, skipped
  long long zipsChanged = 0; // values of the ZIP field that normalizing changed
  // The encoding the file was read in when it is not UTF-8 without a byte
  // order mark ("UTF-16LE", "windows-1252"); "UTF-8" when a mark said so.
  std::string encoding;
  bool encodingFromMark = false;  // a byte order mark told the encoding
  std::string encodingNamed;      // the --encoding a byte order mark overruled, if any
  // Columns given a name of their own ("column 7 has no name: \"Column 7\"",
  // "the second \"Address\" is \"Address 2\""), and the columns of no name
  // and no values dropped (from 1).
  std::vector<std::string> namedColumns;
  std::vector<size_t> droppedColumns;
};

// Imports `csv` into the table `table`, records in file order. The
// table is staged and renamed in only when complete: a malformed row, a
// ragged row, a bad header (too many fields) or bytes that are not of the
// encoding throw dbhost::Error with the line number and leave no table
// behind. A text that is not a value of its field's given type (letters in
// an N field; for "0,290" the error says to write 0.290) throws naming the
// line and field, and so does an alpha text longer than its field's given
// width or than 255 characters, counted in characters. Empty lines and rows
// whose every field is empty are skipped. Columns of no name or of a
// repeated name are named as io/import_columns.h says, and a column of no
// name and no values is dropped. Takes the write lock of the table's
// directory, or the writer lock of the server schema that keeps it, where
// the records are loaded through one COPY into a table made anew and
// swapped in, all in one transaction. Throws when the table exists and
// `options.replace` is false, leaving it as it was, when a name, type or ZIP field is given for a
// column the header does not have, and for an unknown encoding.
ImportResult importCsv(store::Catalog& catalog, const std::filesystem::path& csv, const store::TableLocation& table,
                       const ImportOptions& options);

struct ExportOptions {
  // Write every text as it is. By default a text of an alpha field (or a
  // field name) that a spreadsheet would take for a formula, one beginning
  // with =, +, -, @, a tab or a CR, is written with a ' ahead of it, as the
  // common guidance on CSV injection has it. Values of number, money,
  // integer, date and logical fields are never changed: "-5" from a number
  // field is a number.
  bool raw = false;
};

struct ExportResult {
  long long records = 0;
  long long defused = 0;  // cells written with a ' ahead of them
};

// Writes the table as CSV with a header row, records in physical order,
// blank as empty, numbers and money as plain decimals, texts that would be
// formulas defused unless `options.raw`. The forms of the values are those
// of io/field_text.h; fields are quoted only when they must be, and records
// end in CRLF. Takes the read lock of the table's directory and never
// writes the table; a server table is read through one COPY, without a
// lock. Throws dbhost::Error when the table is missing or not a table, a
// value breaks its field, or `out` fails.
ExportResult exportCsv(store::Catalog& catalog, const store::TableLocation& table, std::ostream& out,
                       const ExportOptions& options);
// The same with the default options; returns the number of records.
long long exportCsv(store::Catalog& catalog, const store::TableLocation& table, std::ostream& out);

// True when a spreadsheet would read `text` as a formula: it begins with
// =, +, -, @, a tab or a CR.
bool looksLikeFormula(std::string_view text);

}  // namespace dbhost::io
