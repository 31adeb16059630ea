// A record of the records table in SQLite's own record format: a header of
// varints (its length, then one serial type per column) followed by the
// values, big-endian. The table tree writer lays such records into pages
// directly, so that a table written in position order is not inserted one
// record at a time through SQL.
//
// The first column of every record is the position, the table's INTEGER
// PRIMARY KEY: SQLite keeps it as the cell's key and stores a blank in its
// place, which begin() adds.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "dbhost/field_type.h"
#include "dbhost/value.h"

namespace dbhost::store {

// Appends `value` as an SQLite varint (1 to 9 bytes).
void appendVarint(std::string& out, std::uint64_t value);
// The length of `value` as an SQLite varint.
int varintLength(std::uint64_t value);

class RecordEncoder {
 public:
  // Starts a record: the position column's blank.
  void begin();
  void addNull();
  void addInteger(std::int64_t value);
  void addReal(double value);
  void addText(std::string_view text);
  void addBlob(std::string_view bytes);
  // Adds `value` as field `field` stores it (storedValue, in its storage
  // class): the record holds what binding it to an INSERT would store.
  // Throws dbhost::Error naming `field` when the value cannot be that type.
  void addStored(const Value& value, const Field& field);
  // Adds `value` as it is (its storage class kept).
  void addValue(sqlite3_value* value);
  // Adds column `column` of `stmt`'s current row as SQLite returns it.
  void addColumn(sqlite3_stmt* stmt, int column) { addValue(sqlite3_column_value(stmt, column)); }
  // Appends the record begun last to `out`.
  void appendTo(std::string& out) const;

 private:
  std::string types_;  // the serial types
  std::string body_;
};

}  // namespace dbhost::store
