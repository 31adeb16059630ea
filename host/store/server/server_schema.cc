/*
 * Keeps the tables of one server schema and the rows of its field table in step. A write fills a
 * table under a temporary name, and swapIn then takes the old table's lock, drops it, renames the
 * new one into its place and rewrites its field rows. createTable, sortTable and removeTable each
 * run this in a transaction of their own, while createStaged, createStagedAs and adopt open none
 * and work in the caller's. Reads go through readFields, which trusts a field list only when the
 * server's catalog shows the same columns.
 */
#include "store/server/server_schema.h"

#include <chrono>
#include <random>
#include <thread>

#include "store/server/server_uri.h"
#include "store/server/server_values.h"
#include "store/table_format.h"

namespace dbhost::store::server {
namespace {

// Field names become column names, which the server cuts at 63 bytes.
void checkFieldNames(const Schema& schema, std::string_view table) {
  validateSchema(schema);
  if (schema.empty()) throw Error("table " + std::string(table) + " needs at least one field");
  for (const auto& field : schema) {
    // A name the server had cut would no longer equal the one in the field list, and readFields
    // would then reject the table. The size counts bytes, not characters, and a name of exactly
    // kMostNameBytes passes.
    if (field.name.size() > kMostNameBytes) {
      throw Error("field " + field.name + " of table " + std::string(table) + " has a name longer than the server's " +
                  std::to_string(kMostNameBytes) + " bytes");
    }
  }
}

void checkTableName(std::string_view table) {
  checkServerName(table, "the table");
  // The prefix is seven bytes long and covers both kFieldsTable and the names asideName makes, so
  // no caller can replace the field list with a table of records.
  if (table.size() >= 7 && sameName(table.substr(0, 7), "_dbhost")) {
    throw Error("the table " + std::string(table) + " has a name that dbhost keeps for itself");
  }
}

}  // namespace

std::string asideName() {
  std::random_device random;
  // Each draw gives 32 bits, so two fill the 64 that print as 16 hex digits. The prefix has 12
  // characters, which makes 28 and a terminator in the 32 byte buffer.
  const std::uint64_t n = (std::uint64_t{random()} << 32) | random();
  char buf[32];
  std::snprintf(buf, sizeof buf, "_dbhost_new_%016llx", static_cast<unsigned long long>(n));
  return buf;
}

namespace {

// Expects the name in column 0 and the type notation in column 1, with the rows already in field
// order: the schema takes the order of the result.
Schema fieldsFrom(const Result& rows, std::string_view table) {
  Schema schema;
  for (int r = 0; r < rows.rows(); ++r) {
    FieldType type;
    try {
      type = FieldType::parse(rows.text(r, 1));
    } catch (const Error& e) {
      throw Error("table " + std::string(table) + " has a field list that dbhost did not write: " + e.what());
    }
    schema.push_back({std::string(rows.text(r, 0)), type});
  }
  return schema;
}

// How long a writer waits for the readers of a table it replaces.
constexpr std::chrono::seconds kReadersWait{30};
constexpr std::chrono::milliseconds kRetryPause{20};

}  // namespace

// Must run inside a transaction, since savepoints and LOCK TABLE need one. A failed statement
// aborts a whole PostgreSQL transaction, so each try has its own savepoint to fall back to, and
// the table already built aside survives the retries.
void ServerSchema::lockWithoutQueueing(std::string_view table) {
  const auto deadline = std::chrono::steady_clock::now() + kReadersWait;
  for (;;) {
    conn_.exec("SAVEPOINT dbhost_swap");
    try {
      conn_.exec("LOCK TABLE " + qualified(table) + " IN ACCESS EXCLUSIVE MODE NOWAIT", {}, table);
      // Releasing the savepoint keeps the lock, which the surrounding transaction then holds to
      // its end.
      conn_.exec("RELEASE SAVEPOINT dbhost_swap");
      return;
    } catch (const ServerError& e) {
      // 55P03: readers hold the table; 42P01: there is none to lock.
      if (e.sqlstate() != "55P03" && e.sqlstate() != "42P01") throw;
      conn_.exec("ROLLBACK TO SAVEPOINT dbhost_swap");
      // ROLLBACK TO leaves the savepoint itself in place, so without this release every retry
      // would stack another one.
      conn_.exec("RELEASE SAVEPOINT dbhost_swap");
      if (e.sqlstate() == "42P01") return;
    }
    // Tested only after a failed try, so the lock is tried at least once. With a 20 ms pause and a
    // 30 s limit that is at most about 1500 tries.
    if (std::chrono::steady_clock::now() > deadline) {
      throw Error("table " + std::string(table) + " of alias " + conn_.place().alias +
                  " is still being read by another connection; try again when it has finished");
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

bool schemaHasTable(Connection& conn, std::string_view schema, std::string_view table) {
  const Result r = conn.exec(
      "SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind = 'r'",
      {std::string(schema), std::string(table)});
  return r.rows() == 1;
}

bool ServerSchema::hasFieldsTable() { return schemaHasTable(conn_, schema_, kFieldsTable); }

std::vector<std::string> ServerSchema::listTables() {
  std::vector<std::string> out;
  // Querying a field table that does not exist would be an error, and inside a transaction would
  // abort it. The list comes from the field rows alone, so a table without them is not shown.
  if (!hasFieldsTable()) return out;
  const Result r = conn_.exec("SELECT DISTINCT table_name FROM " + qualified(kFieldsTable) +
                              " ORDER BY table_name");
  for (int i = 0; i < r.rows(); ++i) out.emplace_back(r.text(i, 0));
  return out;
}

std::optional<Schema> ServerSchema::readFields(std::string_view table) {
  if (!hasFieldsTable()) return std::nullopt;
  const std::string name(table);
  const Result listed = conn_.exec("SELECT name, type FROM " + qualified(kFieldsTable) +
                                       " WHERE table_name = $1 ORDER BY position",
                                   {name}, table);
  if (listed.rows() == 0) return std::nullopt;
  Schema schema = fieldsFrom(listed, table);
  // System columns have attnum below 1, and dropped columns stay in the catalog, so both are
  // filtered out before the comparison. If the table itself is gone, no rows come back and the
  // check below fails.
  const Result columns = conn_.exec(
      "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_attribute a "
      "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped "
      "ORDER BY a.attnum",
      {schema_, name}, table);
  // The position column comes first, so field i is column i + 1: two fields must give three
  // columns, with the fields in rows 1 and 2. The row count is tested first because the later
  // reads rely on those rows being there.
  bool agree = columns.rows() == static_cast<int>(schema.size()) + 1 && columns.text(0, 0) == kPosColumn &&
               columns.text(0, 1) == "bigint";
  for (size_t i = 0; agree && i < schema.size(); ++i) {
    agree = columns.text(static_cast<int>(i) + 1, 0) == schema[i].name &&
            columns.text(static_cast<int>(i) + 1, 1) == serverTypeName(schema[i].type);
  }
  if (!agree) {
    throw Error("table " + name + " of alias " + conn_.place().alias +
                " has columns that disagree with its field list: it is not a table dbhost wrote");
  }
  return schema;
}

Schema ServerSchema::fields(std::string_view table) {
  auto schema = readFields(table);
  if (!schema) {
    throw Error("table " + std::string(table) + " of alias " + conn_.place().alias + " does not exist");
  }
  return *schema;
}

std::int64_t ServerSchema::count(std::string_view table) {
  // Called for its errors only: a missing table, or one that disagrees with its field list, is
  // reported by name before the count runs.
  fields(table);
  const Result r = conn_.exec("SELECT count(*) FROM " + qualified(table), {}, table);
  return std::stoll(std::string(r.text(0, 0)));
}

void ServerSchema::ensureSchema() {
  conn_.exec("CREATE SCHEMA IF NOT EXISTS " + conn_.quoteName(schema_));
  // The "C" collation makes listTables sort names by byte value whatever the database's locale.
  // The primary key allows one row per table and position.
  conn_.exec("CREATE TABLE IF NOT EXISTS " + qualified(kFieldsTable) +
             " (table_name text COLLATE \"C\" NOT NULL, position integer NOT NULL, name text NOT NULL,"
             " type text NOT NULL, width integer NOT NULL, PRIMARY KEY (table_name, position))");
}

// Index names share the schema's namespace with tables. The key is named after the aside table and
// keeps that name through the rename, so it does not clash with the key of the old table, which
// still exists while the new one is built.
std::string ServerSchema::createAside(const Schema& schema, std::string aside) {
  std::string sql = "CREATE TABLE " + qualified(aside) + " (" + conn_.quoteName(kPosColumn) +
                    " bigint CONSTRAINT " + conn_.quoteName(aside + "_pkey") + " PRIMARY KEY";
  for (const auto& field : schema) sql += ", " + columnDefinition(field, conn_.quoteName(field.name));
  conn_.exec(sql + ")");
  return aside;
}

// CREATE TABLE AS takes its column names from the select and carries over no constraints. The
// select must therefore name its columns kPosColumn and the schema's field names, or the ALTER
// TABLE below finds nothing to constrain.
std::int64_t ServerSchema::createAsideAs(const Schema& schema, const std::string& aside, const std::string& select,
                                         const Params& params) {
  const std::int64_t rows = conn_.exec("CREATE TABLE " + qualified(aside) + " AS " + select, params).changed();
  // Named by the server as createAside's is ("<aside>_pkey" when free).
  std::string constraints = "ADD PRIMARY KEY (" + conn_.quoteName(kPosColumn) + ")";
  for (const auto& field : schema) {
    if (std::string check = columnCheck(field, conn_.quoteName(field.name)); !check.empty()) {
      constraints += ", ADD " + check;
    }
  }
  conn_.exec("ALTER TABLE " + qualified(aside) + " " + constraints);
  return rows;
}

// Needs an open transaction, so that the drop, the rename and the field rows take effect together.
// The lock comes first because DROP TABLE alone would queue behind readers, and the drop must free
// the name before the rename takes it.
void ServerSchema::swapIn(const std::string& aside, std::string_view table, const Schema& schema) {
  const std::string name(table);
  lockWithoutQueueing(table);
  conn_.exec("DROP TABLE IF EXISTS " + qualified(table), {}, table);
  conn_.exec("ALTER TABLE " + qualified(aside) + " RENAME TO " + conn_.quoteName(table), {}, table);
  // Old rows must go before the inserts: positions start at 1 again and would collide with them on
  // the primary key, and a table going from five fields to three would keep rows 4 and 5.
  conn_.exec("DELETE FROM " + qualified(kFieldsTable) + " WHERE table_name = $1", {name}, table);
  for (size_t i = 0; i < schema.size(); ++i) {
    conn_.exec("INSERT INTO " + qualified(kFieldsTable) +
                   " (table_name, position, name, type, width) VALUES ($1, $2, $3, $4, $5)",
               {name, std::to_string(i + 1), schema[i].name, schema[i].type.notation(),
                std::to_string(schema[i].type.width)},
               table);
  }
}

void ServerSchema::createTable(const WriterLock& lock, std::string_view table, const Schema& schema,
                               const RecordFill& fill) {
  (void)lock;
  checkTableName(table);
  checkFieldNames(schema, table);
  Transaction tx(conn_);
  ensureSchema();
  // The slow copy goes into the aside table before swapIn asks for any lock on the old one, so
  // readers carry on while the records load.
  const std::string aside = createAside(schema, asideName());
  copyRecords(conn_, aside, table, schema, kPosStep, fill);
  swapIn(aside, table, schema);
  tx.commit();
}

void ServerSchema::createStaged(const WriterLock& lock, const std::string& name, const Schema& schema) {
  (void)lock;
  // The table name is not put through checkTableName here, because a staged name carries the
  // reserved prefix itself. adopt checks the final name instead.
  checkFieldNames(schema, name);
  ensureSchema();
  createAside(schema, name);
}

std::int64_t ServerSchema::createStagedAs(const WriterLock& lock, const std::string& name, const Schema& schema,
                                          const std::string& select, const Params& params) {
  (void)lock;
  checkFieldNames(schema, name);
  ensureSchema();
  return createAsideAs(schema, name, select, params);
}

void ServerSchema::adopt(const WriterLock& lock, std::string_view fromSchema, const std::string& staged,
                         std::string_view table, const Schema& schema) {
  (void)lock;
  checkTableName(table);
  ensureSchema();
  // swapIn looks for the aside table in this schema and a rename cannot cross schemas, so a table
  // staged elsewhere is moved here first.
  if (fromSchema != schema_) {
    conn_.exec("ALTER TABLE " + conn_.quoteName(fromSchema) + "." + conn_.quoteName(staged) + " SET SCHEMA " +
                   conn_.quoteName(schema_),
               {}, table);
  }
  swapIn(staged, table, schema);
}

void ServerSchema::removeTable(const WriterLock& lock, std::string_view table) {
  (void)lock;
  Transaction tx(conn_);
  // Throws for a table that is missing or that disagrees with its field list, so nothing is
  // dropped on the strength of its name alone.
  fields(table);
  lockWithoutQueueing(table);
  conn_.exec("DROP TABLE " + qualified(table), {}, table);
  conn_.exec("DELETE FROM " + qualified(kFieldsTable) + " WHERE table_name = $1", {std::string(table)}, table);
  tx.commit();
}

void ServerSchema::sortTable(const WriterLock& lock, std::string_view source, std::string_view target,
                             const std::vector<SortKey>& keys) {
  (void)lock;
  checkTableName(target);
  Transaction tx(conn_);
  const Schema schema = fields(source);
  std::string order;
  for (const auto& key : keys) {
    const int index = findField(schema, key.field);
    if (index < 0) throw Error("table " + std::string(source) + " has no field " + key.field + " to sort by");
    // PostgreSQL puts nulls last ascending and first descending by default, so both are spelled
    // out the other way. Each key ends in a comma because the position column always closes the
    // list: one descending key K gives "K" DESC NULLS LAST, then the position. With no keys, the
    // record order stays.
    order += conn_.quoteName(schema[index].name) + (key.descending ? " DESC NULLS LAST, " : " ASC NULLS FIRST, ");
  }
  order += conn_.quoteName(kPosColumn);
  std::string values;
  for (const auto& field : schema) values += ", " + conn_.quoteName(field.name);
  // The columns as they are: each keeps its type and collation.
  const std::string aside = asideName();
  // The sorted copy is complete before swapIn drops anything, which is why source and target may
  // be the same table.
  createAsideAs(schema, aside,
                "SELECT " + rowNumberInOrder(order) + " * " + std::to_string(kPosStep) + " AS " +
                    conn_.quoteName(kPosColumn) + values + " FROM " + qualified(source));
  swapIn(aside, target, schema);
  tx.commit();
}

}  // namespace dbhost::store::server
