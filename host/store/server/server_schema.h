// The tables of one server alias: one schema on the server.
//
// The schema is made on the first write. Each table NAME.DB is the table of
// that name in the schema (the name quoted as it is, "MAIL.DB"), with the
// physical record order as its `_pos bigint` primary key and one column per
// field (server_values.h gives the types). Its field list in host notation
// is kept in the schema's `_dbhost_fields` table: (table_name, position,
// name, type, width), one row per field.
//
// A table made anew (create, sort) is built aside under a name of its own
// and swapped in with its field rows in one transaction: another connection
// sees the table before or after, and a client killed on the way leaves
// the table as it was. The swap waits for readers that are in the middle of
// reading the old table, and readers never wait for it but for the instant
// between its exclusive lock and its commit. Writes take a WriterLock as proof that this client
// is the schema's one writer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/field_type.h"
#include "store/server/pg_connection.h"
#include "store/server/server_records.h"
#include "store/server/writer_lock.h"

namespace dbhost::store::server {

inline constexpr std::string_view kFieldsTable = "_dbhost_fields";

// A field to sort by.
struct SortKey {
  std::string field;
  bool descending = false;
};

// Whether schema `schema` on `conn`'s server holds a plain table `table`.
bool schemaHasTable(Connection& conn, std::string_view schema, std::string_view table);

// A fresh name for a table built aside before it is swapped in
// ("_dbhost_new_" and 16 random hex digits).
std::string asideName();

class ServerSchema {
 public:
  // REQUIRES: `conn` outlives this object.
  explicit ServerSchema(Connection& conn) : conn_(conn), schema_(conn.schema()) {}
  // The tables of schema `schema` on `conn`'s server, which may be another
  // than the connection's own (a user's scratch schema beside an alias's).
  ServerSchema(Connection& conn, std::string schema) : conn_(conn), schema_(std::move(schema)) {}

  // The tables of the schema, by name; none when the schema does not exist.
  std::vector<std::string> listTables();

  // The fields of `table`, or nothing when the schema holds no such table.
  // Throws dbhost::Error naming the table when its columns disagree with
  // its field list (a table that dbhost did not write).
  std::optional<Schema> readFields(std::string_view table);
  // readFields, for a table that must exist: throws dbhost::Error naming
  // the table and the alias when it does not.
  Schema fields(std::string_view table);

  // The number of records of `table`.
  std::int64_t count(std::string_view table);

  // Makes `table` anew with `schema` and the records `fill` hands to its
  // sink, in order, replacing a table of that name. All or nothing.
  // Throws dbhost::Error on an invalid schema or name, a value that does not
  // fit its field, or what the server refuses; an exception from `fill` is
  // passed on; either way the table stays as it was.
  void createTable(const WriterLock& lock, std::string_view table, const Schema& schema, const RecordFill& fill);

  // An empty table `name` (an asideName()) with `schema`'s columns in this
  // schema, made with the schema if need be, for a caller that fills it
  // with SQL of its own and adopts it into its place. The caller's
  // transaction keeps it: rolled back, it is gone.
  void createStaged(const WriterLock& lock, const std::string& name, const Schema& schema);
  // createStaged's table made with the rows of `select` (bound `params`):
  // the position, then `schema`'s fields, each of its column's type. Its
  // key and checks are added once it is full (see createAsideAs). Returns
  // the rows made. Throws ServerError for what the server refuses, a check
  // a row breaks included.
  std::int64_t createStagedAs(const WriterLock& lock, const std::string& name, const Schema& schema, const std::string& select,
                      const Params& params);
  // Puts the table `staged` of schema `fromSchema` (made by createStaged
  // there) in the place of `table` of this schema with `schema` as its
  // fields, replacing a table of that name, as createTable swaps one in.
  // REQUIRES: inside the caller's transaction. Throws dbhost::Error on a
  // name the host keeps for itself, or what the server refuses.
  void adopt(const WriterLock& lock, std::string_view fromSchema, const std::string& staged, std::string_view table,
             const Schema& schema);

  // Removes `table` and its field list. Throws when there is no such table.
  void removeTable(const WriterLock& lock, std::string_view table);

  // Makes `target` anew from `source`'s records sorted by `keys` (blank
  // first ascending, last descending, ties in record order), swapped in as
  // createTable does. `target` may be `source`.
  void sortTable(const WriterLock& lock, std::string_view source, std::string_view target,
                 const std::vector<SortKey>& keys);

 private:
  void ensureSchema();
  // Creates an empty table `aside` beside the others; returns its name.
  std::string createAside(const Schema& schema, std::string aside);
  // Creates table `aside` beside the others with the rows of `select`
  // (the position, then `schema`'s fields, each of its column's type), the
  // same table as createAside's filled by an INSERT: its key and checks
  // are added once it is full, an index built from sorted positions and
  // one scan, instead of row by row.
  // Returns the rows made.
  std::int64_t createAsideAs(const Schema& schema, const std::string& aside, const std::string& select,
                             const Params& params = {});
  // Puts table `aside` in the place of `table`, with `schema` as its fields.
  void swapIn(const std::string& aside, std::string_view table, const Schema& schema);
  bool hasFieldsTable();
  // Takes `table`'s exclusive lock, when there is such a table, without
  // ever queueing for it: a queued request would make every reader that
  // comes after it wait too. Tries again while readers hold the table.
  // Throws dbhost::Error when they still do after half a minute.
  void lockWithoutQueueing(std::string_view table);

  std::string qualified(std::string_view name) const { return conn_.quoteName(schema_) + "." + conn_.quoteName(name); }

  Connection& conn_;
  std::string schema_;
};

}  // namespace dbhost::store::server
