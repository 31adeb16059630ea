// The fields a CSV header becomes on import: each column's name, renamed
// when asked, and its type when one is given; fields joined from several
// columns; which field holds the ZIP codes to normalize; and the record of
// the reader as the text of those fields (ImportRow).
//
// A column of no name is named "Column N" (N its place, from 1), and a
// repeated name (in any case) is given the next free number: the second
// "Address" is "Address 2". --map, --type and --zip may then name it so;
// the import's summary says which columns were named so. A column of no
// name that no option names and that is empty in every row (a trailing
// comma on every line) is dropped (dropEmptyColumns).
#pragma once

#include <string>
#include <vector>

#include "dbhost/field_type.h"
#include "io/csv_reader.h"
#include "io/table_io.h"

namespace dbhost::io {

struct ImportColumns {
  // The table's fields, in the header's order; a joined field stands just
  // before the first of its columns. A field of no given type is alpha of
  // width 1 until the first pass measures it.
  Schema schema;
  std::vector<bool> typeGiven;  // per field: its type came from the options
  // Per field: the header columns its text is made of: one, or for a field
  // that --map joins ("First Name+Last Name=Name") several, joined with one
  // space, blank ones skipped.
  std::vector<std::vector<size_t>> sources;
  // Per field: a column of no name that no option names, dropped when it is
  // empty in every row.
  std::vector<bool> droppable;
  int zipField = -1;  // the field to normalize as ZIP codes, or -1
  // The columns named here, as the summary tells them: "column 7 has no
  // name: \"Column 7\"", "the second \"Address\" is \"Address 2\"" (only
  // those still of that name in the table).
  std::vector<std::string> named;
};

// The columns of `header` under `options`' names, joins, types and ZIP
// field. Names given to --type and --zip are the table's or, for a renamed
// column, the header's.
// Throws dbhost::Error listing the header's columns when an option names a
// column it does not have, when the ZIP field has a type other than alpha,
// and when the names do not make a valid table (the message without the
// source and line, for the caller to add).
ImportColumns importColumns(const std::vector<std::string>& header, const ImportOptions& options);

// Drops the droppable fields whose `hasValue` is false. Returns the header
// columns dropped, from 1.
std::vector<size_t> dropEmptyColumns(ImportColumns& columns, const std::vector<bool>& hasValue);

// The current record of a CsvReader as the texts of the import's fields.
class ImportRow {
 public:
  explicit ImportRow(const ImportColumns& columns);

  // Takes the reader's current record.
  void read(const CsvReader& reader);

  // The text of field `i` and its number of characters; valid until the
  // next read().
  std::string_view field(size_t i) const { return fields_[i]; }
  int fieldChars(size_t i) const { return chars_[i]; }
  // Replaces field `i` by `text` of `chars` characters.
  // REQUIRES: `text` stays valid until the next read().
  void setField(size_t i, std::string_view text, int chars) {
    fields_[i] = text;
    chars_[i] = chars;
  }

 private:
  std::vector<std::vector<size_t>> sources_;
  std::vector<std::string_view> fields_;
  std::vector<int> chars_;
  std::vector<std::string> joined_;  // per field: the text of a joined one
};

}  // namespace dbhost::io
