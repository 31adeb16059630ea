// The records of a server table: loaded through COPY, read through COPY,
// changed in batches (record_pages.h reads them a page at a time). See
// server_schema.h for the tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/field_type.h"
#include "dbhost/value.h"
#include "store/server/pg_connection.h"

namespace dbhost::store::server {

class WriterLock;

// A record with its position in the table's order.
struct Record {
  std::int64_t pos = 0;
  std::vector<Value> values;
};

// Where a load sends its records: each becomes one COPY row, its position
// the previous one's plus store::kPosStep.
class RecordSink {
 public:
  RecordSink(const Schema& schema, std::int64_t firstPos, std::function<void(std::string_view)> send);
  // Adds one record, its values in field order. Throws dbhost::Error
  // naming the field when a value does not fit it, or when there are not as
  // many values as fields.
  void add(const std::vector<Value>& values);
  // Sends what is buffered.
  void flush();

 private:
  const Schema& schema_;
  std::int64_t nextPos_;
  std::function<void(std::string_view)> send_;
  std::string buffer_;
};

using RecordFill = std::function<void(RecordSink&)>;

// Loads the records `fill` hands to its sink into `target`, the server's
// name of the table (one built aside, or `table` itself), their positions
// from `firstPos` on. Messages name `table`. Throws as createTable.
void copyRecords(Connection& conn, std::string_view target, std::string_view table, const Schema& schema,
                 std::int64_t firstPos, const RecordFill& fill);

// Appends the records `fill` hands to its sink after the last record of
// `table` (fields `schema`), in one transaction. Throws as createTable.
void appendRecords(const WriterLock& lock, std::string_view table, const Schema& schema, const RecordFill& fill);

// Hands every record of `table` to `record` in position order, through one
// COPY. Throws BrokenValue's error naming the table and record for a value
// that breaks its field, ServerError for what the server refuses.
void readRecords(Connection& conn, std::string_view table, const Schema& schema,
                 const std::function<void(Record&&)>& record);

// One change of a record, by position.
struct RecordChange {
  enum class Kind { Update, Insert, Delete };
  Kind kind = Kind::Update;
  std::int64_t pos = 0;
  std::vector<Value> values;  // every field, in order; none for Delete
  // For an Update, the fields it sets (true at a field's index); empty sets
  // every field. A post sets only the fields its edit changed, so that two
  // cursors changing other fields of one record keep both changes.
  std::vector<bool> sets;
};

// Applies `changes` to `table` (fields `schema`) in one transaction, sent
// as pipelined statements so that a batch costs one round trip. Throws
// dbhost::Error naming the field for a value that does not fit, naming the
// position when an updated or deleted record is not there or an inserted
// position is taken; nothing is changed then.
void applyChanges(const WriterLock& lock, std::string_view table, const Schema& schema,
                  const std::vector<RecordChange>& changes);

// The record of one row of values as the server gives them: the position,
// then each field's value (nullopt for NULL). Throws store::BrokenValue for
// a value that breaks its field.
Record recordFromCells(const std::vector<Param>& cells, const Schema& schema);

// SELECT of the position and the fields of `table`, without an order.
std::string recordsSql(const Connection& conn, std::string_view table, const Schema& schema);

// The column list "_pos", "field 1", ... of `schema`, quoted.
std::string columnList(const Connection& conn, const Schema& schema);

}  // namespace dbhost::store::server
