// The fields a CSV header becomes on import: each column's name, renamed
// when asked, and its type when one is given; which column holds the ZIP
// codes to normalize.
#pragma once

#include <string>
#include <vector>

#include "dbhost/field_type.h"
#include "io/table_io.h"

namespace dbhost::io {

struct ImportColumns {
  // One field per header column, in order. A field of no given type is
  // alpha of width 1 until the first pass measures it.
  Schema schema;
  std::vector<bool> typeGiven;  // per field: its type came from the options
  int zipField = -1;            // the field to normalize as ZIP codes, or -1
};

// The columns of `header` under `options`' names,
// types and ZIP field. Names given to --type and --zip are the table's or,
// for a renamed column, the header's.
// Throws dbhost::Error listing the header's columns when an option names a
// column it does not have, when the ZIP field has a type other than alpha,
// and when the names do not make a valid table (the message without the
// source and line, for the caller to add).
ImportColumns importColumns(const std::vector<std::string>& header, const ImportOptions& options);

}  // namespace dbhost::io
