// The objects of a table file against those the host writes (see
// table_objects.h).
#include "store/table_objects.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

#include "dbhost/error.h"
#include "store/index_check.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

// This and the next constant repeat, character for character, what createTableSql writes once
// SQLite has dropped the schema prefix. They must change together, or new files are refused.
constexpr std::string_view kMarkerTableSql = "CREATE TABLE _dbhost_table(key TEXT PRIMARY KEY, value TEXT) STRICT";
constexpr std::string_view kFieldsTableSql =
    "CREATE TABLE _dbhost_fields(position INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL) STRICT";
// The name SQLite gives the index it makes for the TEXT primary key of _dbhost_table. The INTEGER
// primary keys of the other two tables are the rowid itself and need no such index.
constexpr std::string_view kMarkerKeyIndex = "sqlite_autoindex__dbhost_table_1";
constexpr std::string_view kHostIndexPrefix = "_dbhost_idx";

// One row of sqlite_schema. `sql` is empty where SQLite keeps no statement, as for an automatic
// index.
struct StoredObject {
  std::string type, name, table;
  std::optional<std::string> sql;
};

// What the object is, for a message: "trigger \"zap\" on records".
std::string describe(const StoredObject& o) {
  std::string kind = o.type;
  if (o.type == "table" && o.sql && o.sql->rfind("CREATE VIRTUAL TABLE", 0) == 0) kind = "virtual table";
  std::string text = kind + " \"" + o.name + "\"";
  if (o.type != "table" && !o.table.empty() && o.table != o.name) text += " on " + o.table;
  return text;
}

// Must begin with refusedPrefix: readSchema recognises a refusal by that prefix and passes it on
// unchanged.
[[noreturn]] void refuse(std::string_view tableName, const std::string& why) {
  throw Error(refusedPrefix(tableName) + why +
              " (a table file may come from anyone: dbhost reads only what it writes there, and runs no SQL stored "
              "in one; to use its records, write them out as CSV with the program that made the file and "
              "`dbhost import` them)");
}

// The columns of index `name` as SQLite parsed its definition; nullopt when
// one is an expression.
std::optional<std::vector<std::string>> indexColumns(Database& db, std::string_view schemaName,
                                                     const std::string& name) {
  Statement info = db.prepare("SELECT name FROM pragma_index_info(?1, ?2) ORDER BY seqno");
  info.bindText(1, name);
  info.bindText(2, schemaName);
  std::vector<std::string> columns;
  while (info.step()) {
    if (info.isNull(0)) return std::nullopt;
    columns.push_back(info.columnText(0));
  }
  return columns;
}

// Whether `o` is an index the record cursor writes, defined exactly as it
// defines it, on fields of the table; its columns when it is.
std::optional<std::vector<std::string>> hostIndex(Database& db, std::string_view schemaName, const Schema& schema,
                                                  const StoredObject& o) {
  if (o.type != "index" || o.table != kRecordsTable || !o.sql || o.name.rfind(kHostIndexPrefix, 0) != 0) {
    return std::nullopt;
  }
  // The columns come from SQLite and not from splitting the name, because a field name may hold an
  // underscore: "_dbhost_idx_A_B" fits fields A and B as well as a single field A_B.
  std::optional<std::vector<std::string>> columns = indexColumns(db, schemaName, o.name);
  if (!columns || columns->empty()) return std::nullopt;
  for (const std::string& c : *columns) {
    if (findField(schema, c) < 0) return std::nullopt;
  }
  // Rebuilding the name and statement and comparing them whole refuses any addition, such as
  // UNIQUE, DESC, COLLATE or a WHERE clause, without looking for each one.
  if (hostIndexName(*columns) != o.name || hostIndexSql(*columns) != *o.sql) return std::nullopt;
  return columns;
}

// Gathers the whole list first, so this query is finished before the checks run queries of their
// own.
std::vector<StoredObject> storedObjects(Database& db, std::string_view schemaName) {
  Statement list = db.prepare("SELECT type, name, tbl_name, sql FROM " + quoteIdentifier(schemaName) +
                              ".sqlite_schema ORDER BY rowid");
  std::vector<StoredObject> objects;
  while (list.step()) {
    StoredObject o{list.columnText(0), list.columnText(1), list.columnText(2), std::nullopt};
    if (!list.isNull(3)) o.sql = list.columnText(3);
    objects.push_back(std::move(o));
  }
  return objects;
}

// The file behind `schemaName` on `db`.
fs::path fileOf(Database& db, std::string_view schemaName) {
  // SQLite gives null for an unknown schema and an empty name for a temporary or in-memory
  // database; both fall back to the connection's own path.
  const char* name = sqlite3_db_filename(db.raw(), std::string(schemaName).c_str());
  return name && *name ? fs::path(name) : db.path();
}

// Whether the file's header says it is in WAL mode (its read and write
// versions, bytes 18 and 19, are 2).
bool inWalMode(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char header[20] = {};
  // A file shorter than 20 bytes, or one that cannot be opened, counts as not in WAL mode.
  if (!in.read(header, sizeof header)) return false;
  return header[18] == 2 || header[19] == 2;
}

}  // namespace

std::string refusedPrefix(std::string_view tableName) { return "table " + std::string(tableName) + " is refused: "; }

// Works as a list of what is allowed: each object must match one of the cases that continue, and
// whatever is left, such as a view or trigger, is refused. A missing table is not noticed here;
// readSchema has counted the three tables before it calls this.
void checkTableObjects(Database& db, const Schema& schema, std::string_view tableName, std::string_view schemaName) {
  const std::string recordsSql = recordsTableSql(schema);
  for (const StoredObject& o : storedObjects(db, schemaName)) {
    const bool sameTable = o.type == "table" && o.table == o.name;
    if (sameTable && o.name == "_dbhost_table" && o.sql == kMarkerTableSql) continue;
    if (sameTable && o.name == "_dbhost_fields" && o.sql == kFieldsTableSql) continue;
    // An automatic index has no SQL of its own, so one that carries a statement does not match.
    if (o.type == "index" && o.name == kMarkerKeyIndex && o.table == "_dbhost_table" && !o.sql) continue;
    if (o.name == kRecordsTable && o.type == "table") {
      if (sameTable && o.sql == recordsSql) continue;
      refuse(tableName, "its records table is not defined as dbhost defines it for its fields (" +
                            (o.sql ? *o.sql : std::string("no definition")) + ", where dbhost writes " +
                            recordsSql + ")");
    }
    if (const auto columns = hostIndex(db, schemaName, schema, o)) {
      // A matching definition is not enough: the cursor's searches may seek through this index,
      // and entries that differ from the records would make them miss or misplace a record.
      if (indexHoldsItsRecords(db, schemaName, o.name, *columns)) continue;
      refuse(tableName, "its index \"" + o.name + "\" does not hold what its definition (" + *o.sql +
                            ") says: its entries are not those of its records");
    }
    refuse(tableName, "it holds " + describe(o) + ", which dbhost does not write");
  }
}

// Throws on every path, as readSchema relies on. `what` is SQLite's own message and ends up in
// both errors.
void describeUnreadable(Database& db, std::string_view tableName, std::string_view schemaName,
                        const std::string& what) {
  const fs::path file = fileOf(db, schemaName);
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  // Reading a WAL file normally needs a shared-memory file beside it, which SQLite cannot create
  // in a folder closed to writing. Both conditions must hold, or the advice to copy the file would
  // mislead.
  if (inWalMode(file) && ::access(dir.c_str(), W_OK) != 0) {
    throw Error("table " + std::string(tableName) +
                " is in WAL mode (write-ahead logging), and SQLite cannot read such a file in " + dir.string() +
                ", a folder this user may not write: copy " + file.filename().string() +
                " (and any " + file.filename().string() + "-wal beside it) into a folder you may write and use the "
                "copy there (" + what + ")");
  }
  throw Error("table " + std::string(tableName) + " is not a dbhost table or is damaged: " + what);
}

}  // namespace dbhost::store
