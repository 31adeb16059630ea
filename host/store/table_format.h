// The format of a table file.
//
// A table NAME.DB is one SQLite database file holding:
//   _dbhost_table(key TEXT PRIMARY KEY, value TEXT) STRICT
//       ('format', 'dbhost-table'), ('version', '1')
//   _dbhost_fields(position INTEGER PRIMARY KEY, name TEXT NOT NULL,
//                  type TEXT NOT NULL) STRICT
//       one row per field, position 1..n, type in host notation ("A5", "$")
//   records("_pos" INTEGER PRIMARY KEY, "<field 1>" <column type>, ...) STRICT
//       one row per record; "_pos" is the physical record order (ascending).
//
// Column types and stored forms:
//   alpha   TEXT     UTF-8, at most `width` characters, never empty (blank is NULL)
//   number  REAL
//   money   INTEGER  ten-thousandths of a unit (exact)
//   integer INTEGER
//   date    TEXT     'YYYY-MM-DD'
//   logical INTEGER  0 or 1
// A blank value of any type is NULL.
//
// Positions are spaced kPosStep apart when a table is written in order, so
// that a record can be placed between two others without renumbering.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/error.h"
#include "dbhost/field_type.h"
#include "dbhost/value.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

inline constexpr std::string_view kRecordsTable = "records";
inline constexpr std::string_view kPosColumn = "_pos";
inline constexpr std::int64_t kPosStep = std::int64_t{1} << 32;

// The SQLite column type of a field type ("TEXT", "REAL", "INTEGER").
std::string_view columnType(const FieldType& type);

// The number of characters (code points) of `text`; -1 when it is not UTF-8
// (a cut or overlong sequence, a surrogate, past U+10FFFF).
long long utf8Characters(std::string_view text);

// Throws dbhost::Error when `name` cannot be a field name: empty, longer than
// 128 bytes, not UTF-8, holding a control character, or the position column's
// name.
void validateFieldName(std::string_view name);
// Throws dbhost::Error on a duplicate (case-insensitive) or invalid field.
void validateSchema(const Schema& schema);

// SQL that makes the three tables of an empty table file with `schema` in the
// database attached as `schemaName` ("main" for the file's own connection).
std::string createTableSql(const Schema& schema, std::string_view schemaName = "main");

// The CREATE statement of the records table of `schema`, as SQLite keeps it
// in sqlite_schema when `schemaPrefix` is empty ("\"t0\"." names another
// attached database).
std::string recordsTableSql(const Schema& schema, std::string_view schemaPrefix = "");

// The index the record cursor keeps on `fields` (field names, in order):
// its name, "_dbhost_idx_A_B", and the statement that makes it, as SQLite
// keeps it in sqlite_schema (with `ifNotExists`, as the cursor runs it).
std::string hostIndexName(const std::vector<std::string>& fields);
std::string hostIndexSql(const std::vector<std::string>& fields, bool ifNotExists = false);

// Reads and checks the structure of the table file attached as `schemaName`.
// Throws dbhost::Error naming `tableName` when the file is not a table of ours
// (no structure tables, wrong format marker, records columns that disagree),
// and when it holds anything the host does not write (checkTableObjects).
// Runs no SQL stored in the file.
Schema readSchema(Database& db, std::string_view tableName, std::string_view schemaName = "main");

// The value as field `field` stores it: alpha fitted to its width (an empty
// text is blank), a text parsed into a number, money, integer, date or
// logical, a number into money rounded to ten-thousandths. Throws
// dbhost::Error naming `field` when the value cannot be that type.
Value storedValue(const Value& value, const Field& field);

// Binds `value` as field type `type` stores it: alpha is fitted to its width,
// an empty text is blank, a number into money is rounded to ten-thousandths.
// Throws dbhost::Error naming `field` when the value cannot be that type.
void bindValue(Statement& stmt, int index, const Value& value, const Field& field);

// A stored value that breaks its field's type (see brokenValue). Its
// message names the field; the reader adds the table and the record
// (brokenValueError).
class BrokenValue : public Error {
 public:
  BrokenValue(const Field& field, const std::string& why);
};

// Why column `column` of the current row cannot be a value of `type` as the
// host stores it; empty when it can. Alpha is UTF-8 text of 1 to width
// characters without NUL; number a finite REAL; money an INTEGER within the
// range of money; integer an INTEGER; date a 'YYYY-MM-DD' text of a real
// day; logical the INTEGER 0 or 1. Blank (NULL) fits every type.
std::string brokenValue(const Statement& stmt, int column, const FieldType& type);

// brokenValue of a text stored in an alpha field `width` characters wide.
std::string brokenAlpha(std::string_view text, int width);

// Reads column `column` of the current row as field `field` stores it.
// Throws BrokenValue when the stored value breaks the field's type.
Value columnValue(const Statement& stmt, int column, const Field& field);

// The error for value `broken` read from record number `record` (1 for the
// first in the table's order) of table `tableName`.
Error brokenValueError(std::string_view tableName, long long record, const BrokenValue& broken);

// The number of the record at position `pos` in the table's order (1 for
// the first) of the table file attached as `schemaName`.
long long recordNumber(Database& db, std::int64_t pos, std::string_view schemaName = "main");

// Reads every value of the table file attached as `schemaName` (structure
// `schema`) and throws brokenValueError for the first that breaks its field,
// or dbhost::Error naming `tableName` when the records cannot be read (a
// damaged file).
void checkStoredValues(Database& db, const Schema& schema, std::string_view tableName,
                       std::string_view schemaName = "main");

}  // namespace dbhost::store
