// The structure of a table file: field names, the SQL that makes a table
// file, and reading and checking the structure back (see table_format.h).
#include "store/table_format.h"

#include <cstring>
#include <optional>
#include <string>

#include "dbhost/error.h"
#include "store/table_objects.h"

namespace dbhost::store {

namespace {

// createTableSql writes this text under the key "format" and readSchema compares it whole, so a
// changed value here makes every table file already written fail the check.
constexpr std::string_view kFormatMarker = "dbhost-table";
// Kept and compared as text, not as a number: a stored "1.0" or "2" is refused just like a missing
// version.
constexpr std::string_view kFormatVersion = "1";

// A SQL string literal: single quotes doubled. Names reaching here are
// validated (UTF-8, no control characters).
std::string quoteLiteral(std::string_view text) {
  // Turns O'Brien into 'O''Brien', so a quote inside a field name cannot end the literal early in
  // the SQL built around it.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

// readSchema's catch block looks for the words "is not a dbhost table" to tell this verdict from
// an SQLite failure. Reword the message here and the verdict gets wrapped a second time by
// describeUnreadable.
[[noreturn]] void notOurs(std::string_view tableName, std::string_view why) {
  throw Error("table " + std::string(tableName) + " is not a dbhost table or is damaged: " + std::string(why));
}

}  // namespace

// Walks the text one sequence at a time, building each code point only to check it. For the bytes
// C3 A9 the length is 2, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9, which counts as one
// character. Empty text gives 0, and the first bad sequence ends the walk with -1.
long long utf8Characters(std::string_view text) {
  long long characters = 0;
  size_t i = 0;
  while (i < text.size()) {
    // Eight ASCII bytes at a time: most texts are all ASCII.
    std::uint64_t eight = 0;
    // The length test must come first, as the copy reads eight bytes. The mask picks the top bit
    // of each byte, so byte order does not matter, and memcpy avoids an unaligned read. One
    // non-ASCII byte among the eight sends this round to the single-character path below.
    if (i + 8 <= text.size() && (std::memcpy(&eight, text.data() + i, 8), (eight & 0x8080808080808080ULL) == 0)) {
      characters += 8;
      i += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    ++characters;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A continuation byte (80 to BF) with no lead before it, or a byte from F8 up, cannot begin
      // a sequence.
      return -1;
    }
    // Checked before the loop reads text[i + k], so a sequence cut off by the end of the text is
    // refused without reading past it.
    if (i + len > text.size()) return -1;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return -1;
    }
    i += len;
  }
  return characters;
}

// The width of an alpha field does not show here, and money and integer share INTEGER. The column
// type alone therefore cannot give a field back, which is why _dbhost_fields keeps the notation as
// well. readSchema compares the file's columns with these same words.
std::string_view columnType(const FieldType& type) {
  switch (type.kind) {
    case TypeKind::Alpha: return "TEXT";
    case TypeKind::Number: return "REAL";
    case TypeKind::Money: return "INTEGER";
    case TypeKind::Integer: return "INTEGER";
    case TypeKind::Date: return "TEXT";
    case TypeKind::Logical: return "INTEGER";
  }
  // Reached only by a kind outside the cases above; a STRICT table needs some type for each
  // column.
  return "TEXT";
}

void validateFieldName(std::string_view name) {
  const std::string shown(name);
  if (name.empty()) throw Error("a field name cannot be empty");
  if (name.size() > 128) throw Error("field name \"" + shown.substr(0, 40) + "...\" is longer than 128 bytes");
  if (utf8Characters(name) < 0) throw Error("field name \"" + shown + "\" is not valid UTF-8");
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) throw Error("field name \"" + shown + "\" holds a control character");
  }
  // The records table already has a column of this name, so a field called the same would clash
  // with it.
  if (sameName(name, kPosColumn)) throw Error("field name \"" + shown + "\" is reserved for the record order");
}

void validateSchema(const Schema& schema) {
  if (schema.empty()) throw Error("a table needs at least one field");
  for (size_t i = 0; i < schema.size(); ++i) {
    validateFieldName(schema[i].name);
    if (schema[i].type.kind == TypeKind::Alpha && (schema[i].type.width < 1 || schema[i].type.width > 255)) {
      throw Error("field " + schema[i].name + ": an alpha field is 1 to 255 characters wide");
    }
    // Each field is compared with those before it, so "Name" followed by "NAME" throws at i = 1, k
    // = 0. SQLite ignores ASCII case in column names and would not take both.
    for (size_t k = 0; k < i; ++k) {
      if (sameName(schema[k].name, schema[i].name)) {
        throw Error("field " + schema[i].name + " appears twice in the table's structure");
      }
    }
  }
}

// Only builds text; the caller runs it. The schema is validated first because the field names go
// straight into the SQL.
std::string createTableSql(const Schema& schema, std::string_view schemaName) {
  validateSchema(schema);
  const std::string s = quoteIdentifier(schemaName) + ".";
  std::string sql;
  // SQLite keeps this statement's text without the schema prefix, and checkTableObjects compares
  // that text character by character. A change of wording or spacing here, or in _dbhost_fields
  // below, needs the same change in the constants of table_objects.cc.
  sql += "CREATE TABLE " + s + "_dbhost_table(key TEXT PRIMARY KEY, value TEXT) STRICT;\n";
  sql += "INSERT INTO " + s + "_dbhost_table VALUES(" + quoteLiteral("format") + ", " + quoteLiteral(kFormatMarker) +
         "), (" + quoteLiteral("version") + ", " + quoteLiteral(kFormatVersion) + ");\n";
  sql += "CREATE TABLE " + s +
         "_dbhost_fields(position INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL) STRICT;\n";
  for (size_t i = 0; i < schema.size(); ++i) {
    // Positions start at 1 and have no gaps, as readSchema demands when it reads the fields back.
    sql += "INSERT INTO " + s + "_dbhost_fields VALUES(" + std::to_string(i + 1) + ", " +
           quoteLiteral(schema[i].name) + ", " + quoteLiteral(schema[i].type.notation()) + ");\n";
  }
  sql += recordsTableSql(schema, s) + ";\n";
  return sql;
}

// For an alpha field A and a money field B with no prefix this gives CREATE TABLE records("_pos"
// INTEGER PRIMARY KEY, "A" TEXT, "B" INTEGER) STRICT. checkTableObjects rebuilds the same text to
// compare with the file's, so spacing and quoting are part of the format.
std::string recordsTableSql(const Schema& schema, std::string_view schemaPrefix) {
  std::string sql = "CREATE TABLE " + std::string(schemaPrefix) + std::string(kRecordsTable) + "(" +
                    quoteIdentifier(kPosColumn) + " INTEGER PRIMARY KEY";
  for (const Field& f : schema) {
    sql += ", " + quoteIdentifier(f.name) + " " + std::string(columnType(f.type));
  }
  return sql + ") STRICT";
}

std::string hostIndexName(const std::vector<std::string>& fields) {
  std::string name = "_dbhost_idx";
  for (const std::string& f : fields) name += "_" + f;
  return name;
}

// For A and B this gives CREATE INDEX "_dbhost_idx_A_B" ON records("A", "B"). SQLite drops IF NOT
// EXISTS from the text it keeps, so an index made with the flag still matches the text built
// without it.
std::string hostIndexSql(const std::vector<std::string>& fields, bool ifNotExists) {
  std::string columns;
  for (const std::string& f : fields) columns += (columns.empty() ? "" : ", ") + quoteIdentifier(f);
  return std::string("CREATE INDEX ") + (ifNotExists ? "IF NOT EXISTS " : "") + quoteIdentifier(hostIndexName(fields)) +
         " ON " + std::string(kRecordsTable) + "(" + columns + ")";
}

// Goes from the general to the particular: the tables exist, the marker fits, the field list is
// sound, the records columns agree with it, and then each object in the file is checked. Later
// steps rely on earlier ones, and an Error from any of them passes through the catch block, which
// decides what the caller is told.
Schema readSchema(Database& db, std::string_view tableName, std::string_view schemaName) {
  const std::string s = quoteIdentifier(schemaName);
  try {
    // The reads below in one read transaction, unless the caller has one:
    // the file is locked and checked for a journal once, not five times.
    std::optional<Transaction> reading;
    // SQLite does not nest transactions, so one is begun only in autocommit mode, that is, when
    // none is open.
    if (sqlite3_get_autocommit(db.raw())) reading.emplace(db, /*immediate=*/false);
    // The structure tables must exist before anything is read from them.
    {
      Statement probe(db.raw(),
                      "SELECT count(*) FROM " + s +
                          ".sqlite_schema WHERE type = 'table' AND name IN ('_dbhost_table', '_dbhost_fields', " +
                          quoteLiteral(kRecordsTable) + ")");
      probe.step();
      if (probe.columnInt(0) != 3) notOurs(tableName, "it lacks the dbhost structure tables");
    }
    {
      Statement marker(db.raw(), "SELECT key, value FROM " + s + "._dbhost_table");
      bool format = false, version = false;
      while (marker.step()) {
        const auto key = marker.columnTextView(0);
        const auto value = marker.columnTextView(1);
        // Rows with other keys are passed over, and a missing row leaves its flag false, so absent
        // and wrong values end in the same error.
        if (key == "format") format = value == kFormatMarker;
        if (key == "version") version = value == kFormatVersion;
      }
      if (!format) notOurs(tableName, "its format marker is missing");
      if (!version) notOurs(tableName, "its format version is not " + std::string(kFormatVersion));
    }
    Schema schema;
    {
      Statement fields(db.raw(), "SELECT position, name, type FROM " + s + "._dbhost_fields ORDER BY position");
      while (fields.step()) {
        // The next position must be one more than the fields read so far. Positions 1 and 3 fail
        // at the second row, where 2 is expected.
        if (fields.columnInt(0) != static_cast<std::int64_t>(schema.size()) + 1) {
          notOurs(tableName, "its field positions are not 1 to n");
        }
        Field f{fields.columnText(1), FieldType{}};
        try {
          // A bad type or name throws an Error that does not name the table; the catch below turns
          // it into a verdict that does.
          f.type = FieldType::parse(fields.columnTextView(2));
          validateFieldName(f.name);
        } catch (const Error& e) {
          notOurs(tableName, e.what());
        }
        schema.push_back(std::move(f));
      }
    }
    if (schema.empty()) notOurs(tableName, "it has no fields");
    {
      Statement columns(db.raw(), "SELECT name, type, pk FROM pragma_table_info(" + quoteLiteral(kRecordsTable) +
                                      ", " + quoteLiteral(schemaName) + ")");
      size_t n = 0;
      while (columns.step()) {
        const auto name = columns.columnTextView(0);
        const auto type = columns.columnTextView(1);
        if (n == 0) {
          // The first column must be the position column and the primary key; the fields follow
          // it, so column n is compared with schema[n - 1].
          if (name != kPosColumn || type != "INTEGER" || columns.columnInt(2) != 1) {
            notOurs(tableName, "its records table has no record order column");
          }
        } else if (n > schema.size() || name != schema[n - 1].name || type != columnType(schema[n - 1].type)) {
          notOurs(tableName, "its records columns disagree with its field list");
        }
        ++n;
      }
      // The loop catches extra or differing columns, but a table with too few simply ends early.
      // Only this count notices that.
      if (n != schema.size() + 1) notOurs(tableName, "its records columns disagree with its field list");
    }
    checkTableObjects(db, schema, tableName, schemaName);
    // Reading the last record touches the end of the file, where a
    // truncated or overwritten file fails.
    {
      Statement last(db.raw(), "SELECT * FROM " + s + "." + std::string(kRecordsTable) + " ORDER BY " +
                                   quoteIdentifier(kPosColumn) + " DESC LIMIT 1");
      last.step();
    }
    // Ends only a transaction begun here; one the caller had open stays open.
    if (reading) reading->commit();
    return schema;
  } catch (const Error& e) {
    const std::string what = e.what();
    // The checks' own verdicts stand as they are; SQLite's failures say
    // what the file is.
    if (what.find("is not a dbhost table") != std::string::npos || what.rfind(refusedPrefix(tableName), 0) == 0) throw;
    // This call throws on every path, so the function never ends here without a schema.
    describeUnreadable(db, tableName, schemaName, what);
  }
}

}  // namespace dbhost::store
