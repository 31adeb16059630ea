/*
 * Moves records between Value form and a server table: loads and full reads stream through COPY,
 * while single changes go out as pipelined statements. Both directions rely on one column order,
 * the position first and then the fields in schema order, which columnList sets and
 * recordFromCells reads back. A load runs from copyRecords through a RecordSink, which numbers,
 * encodes and buffers the rows its fill callback adds. applyChanges splits its changes into
 * batches inside one transaction, and sendBatch checks each statement's result before the next
 * batch is sent.
 */
#include "store/server/server_records.h"

#include "store/server/server_values.h"
#include "store/server/writer_lock.h"
#include "store/table_format.h"

namespace dbhost::store::server {
namespace {

// A threshold and not a limit: the sink tests it after a whole row is added, so a chunk ends on a
// row boundary and may exceed it by part of the last row.
constexpr size_t kCopyChunk = 1 << 20;
// Statements in one pipelined batch: their results stay well inside a
// socket's buffer, so sending never waits on unread results.
constexpr size_t kPipelineBatch = 1000;

// Callers index the values by field number up to the schema's size, so a shorter vector would be
// read past its end.
void checkValueCount(const Schema& schema, size_t count) {
  if (count != schema.size()) {
    throw Error("a record has " + std::to_string(count) + " values for " + std::to_string(schema.size()) +
                " fields");
  }
}

}  // namespace

// Needs schema.size() + 1 cells with a position in the first, which is dereferenced without a
// test. Cell i + 1 belongs to field i; a NULL cell becomes an empty Value.
Record recordFromCells(const std::vector<Param>& cells, const Schema& schema) {
  Record record;
  record.pos = std::stoll(*cells[0]);
  record.values.reserve(schema.size());
  for (size_t i = 0; i < schema.size(); ++i) {
    const Param& cell = cells[i + 1];
    record.values.push_back(cell ? valueFromServer(*cell, schema[i]) : Value{});
  }
  return record;
}

// Ends after the table name, so that callers can append their own WHERE and ORDER BY.
std::string recordsSql(const Connection& conn, std::string_view table, const Schema& schema) {
  return "SELECT " + columnList(conn, schema) + " FROM " + conn.qualified(table);
}

std::string columnList(const Connection& conn, const Schema& schema) {
  std::string out = conn.quoteName(kPosColumn);
  for (const auto& field : schema) out += ", " + conn.quoteName(field.name);
  return out;
}

// The schema is kept by reference and must outlive the sink.
RecordSink::RecordSink(const Schema& schema, std::int64_t firstPos, std::function<void(std::string_view)> send)
    : schema_(schema), nextPos_(firstPos), send_(std::move(send)) {}

// A value that does not fit throws with part of its row already in the buffer, so the error has to
// end the load. In copyRecords it passes over the last flush, and that part is not sent.
void RecordSink::add(const std::vector<Value>& values) {
  checkValueCount(schema_, values.size());
  buffer_ += std::to_string(nextPos_);
  for (size_t i = 0; i < values.size(); ++i) {
    buffer_ += '\t';
    appendCopyValue(buffer_, serverText(values[i], schema_[i]));
  }
  buffer_ += '\n';
  // The step leaves room between neighbours, which the cursor's insertPosition halves to place a
  // record between them.
  nextPos_ += kPosStep;
  if (buffer_.size() >= kCopyChunk) flush();
}

void RecordSink::flush() {
  if (buffer_.empty()) return;
  send_(buffer_);
  buffer_.clear();
}

void copyRecords(Connection& conn, std::string_view target, std::string_view table, const Schema& schema,
                 std::int64_t firstPos, const RecordFill& fill) {
  conn.copyIn(
      "COPY " + conn.qualified(target) + " (" + columnList(conn, schema) + ") FROM STDIN",
      [&](const std::function<void(std::string_view)>& send) {
        RecordSink sink(schema, firstPos, send);
        fill(sink);
        // Sends the rows left below the chunk size; without it the end of each load would be
        // missing.
        sink.flush();
      },
      table);
}

void appendRecords(const WriterLock& lock, std::string_view table, const Schema& schema, const RecordFill& fill) {
  Connection& conn = lock.connection();
  Transaction tx(conn);
  // An empty table has no maximum and counts as 0, so its first record lands on kPosStep, as it
  // does for a cursor inserting at the end.
  const Result last = conn.exec("SELECT coalesce(max(" + conn.quoteName(kPosColumn) + "), 0) FROM " +
                                    conn.qualified(table),
                                {}, table);
  copyRecords(conn, table, table, schema, std::stoll(std::string(last.text(0, 0))) + kPosStep, fill);
  tx.commit();
}

void readRecords(Connection& conn, std::string_view table, const Schema& schema,
                 const std::function<void(Record&&)>& record) {
  // Counts rows from 1 in position order for the error message; it is not the stored position.
  long long number = 0;
  conn.copyOut(
      "COPY (" + recordsSql(conn, table, schema) + " ORDER BY " + conn.quoteName(kPosColumn) + ") TO STDOUT",
      [&](std::string_view line) {
        const std::vector<Param> cells = splitCopyRow(line);
        // recordFromCells indexes by the schema without checking, so the row's width is settled
        // first.
        if (cells.size() != schema.size() + 1) throw Error("a row of table " + std::string(table) + " has the wrong number of values");
        ++number;
        try {
          record(recordFromCells(cells, schema));
        } catch (const BrokenValue& broken) {
          throw brokenValueError(table, number, broken);
        }
      },
      table);
}

namespace {

struct ChangeSql {
  std::string update, insert, remove;
};

// The position is $1 in all three statements and field i is $(i + 2). For fields A and B the
// update sets A = $2 and B = $3 where the position is $1, so one parameter order serves update and
// insert.
ChangeSql changeSql(const Connection& conn, std::string_view table, const Schema& schema) {
  ChangeSql sql;
  const std::string target = conn.qualified(table);
  const std::string pos = conn.quoteName(kPosColumn);
  sql.update = "UPDATE " + target + " SET ";
  std::string placeholders = "$1";
  for (size_t i = 0; i < schema.size(); ++i) {
    sql.update += (i ? ", " : "") + conn.quoteName(schema[i].name) + " = $" + std::to_string(i + 2);
    placeholders += ", $" + std::to_string(i + 2);
  }
  sql.update += " WHERE " + pos + " = $1";
  sql.insert = "INSERT INTO " + target + " (" + columnList(conn, schema) + ") VALUES (" + placeholders + ")";
  sql.remove = "DELETE FROM " + target + " WHERE " + pos + " = $1";
  return sql;
}

// Whether `change` sets field `i`: every field but for an Update that
// names the ones it sets.
bool setsField(const RecordChange& change, size_t i) {
  return change.kind != RecordChange::Kind::Update || change.sets.empty() || change.sets[i];
}

// The UPDATE of the fields that `change` sets, their values $2, $3, ... in
// field order; the statement of every field when it sets them all.
std::string updateSql(const Connection& conn, const ChangeSql& sql, std::string_view table, const Schema& schema,
                      const RecordChange& change) {
  if (change.sets.empty()) return sql.update;
  std::string text = "UPDATE " + conn.qualified(table) + " SET ";
  // Numbers run over the set fields only: sets {false, true, true} gives $2 to field 1 and $3 to
  // field 2. changeParams skips the same fields through setsField; the two must agree, or values
  // would reach the wrong columns.
  int param = 2;
  for (size_t i = 0; i < schema.size(); ++i) {
    if (!change.sets[i]) continue;
    if (param > 2) text += ", ";
    text += conn.quoteName(schema[i].name) + " = $" + std::to_string(param);
    ++param;
  }
  // An edit that set nothing still finds its record, so that a record gone
  // is said as it is for a change of every field.
  if (param == 2) text += conn.quoteName(kPosColumn) + " = " + conn.quoteName(kPosColumn);
  return text + " WHERE " + conn.quoteName(kPosColumn) + " = $1";
}

// The parameters of each change, checked before anything is sent.
std::vector<Params> changeParams(const Schema& schema, const RecordChange* begin, const RecordChange* end) {
  std::vector<Params> out;
  for (const RecordChange* change = begin; change != end; ++change) {
    Params params{std::to_string(change->pos)};
    // A Delete sends its position alone, matching the single $1 of its statement.
    if (change->kind != RecordChange::Kind::Delete) {
      checkValueCount(schema, change->values.size());
      // sets is indexed by field here and in updateSql, so a wrong length is refused before either
      // reads it.
      if (!change->sets.empty() && change->sets.size() != schema.size()) checkValueCount(schema, change->sets.size());
      for (size_t i = 0; i < schema.size(); ++i) {
        if (setsField(*change, i)) params.push_back(serverText(change->values[i], schema[i]));
      }
    }
    out.push_back(std::move(params));
  }
  return out;
}

// Sends one batch of changes in a pipeline and reads its results; returns
// the first failure, if any.
std::optional<ServerError> sendBatch(Connection& conn, const ChangeSql& sql, std::string_view table,
                                     const Schema& schema, const RecordChange* begin, const RecordChange* end) {
  // Built before pipeline mode is entered: a value that does not fit throws while the connection
  // is still in its normal mode.
  const std::vector<Params> params = changeParams(schema, begin, end);
  PGconn* raw = conn.raw();
  if (PQenterPipelineMode(raw) != 1) return conn.failure(nullptr, table);
  for (const RecordChange* change = begin; change != end; ++change) {
    std::vector<const char*> values;
    // libpq takes a null pointer as SQL NULL; an empty string stays an empty text.
    for (const auto& p : params[change - begin]) values.push_back(p ? p->c_str() : nullptr);
    const std::string text = change->kind == RecordChange::Kind::Update   ? updateSql(conn, sql, table, schema, *change)
                             : change->kind == RecordChange::Kind::Insert ? sql.insert
                                                                          : sql.remove;
    if (PQsendQueryParams(raw, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0) != 1) {
      break;
    }
  }
  // The sync marks the end of the batch. Its own result is what ends the loop below, as a null
  // result only closes one statement.
  PQpipelineSync(raw);
  std::optional<ServerError> failed;
  // Walks in step with the results, which arrive in the order the statements were sent, so a
  // failure can name its position.
  const RecordChange* change = begin;
  for (;;) {
    PGresult* r = PQgetResult(raw);
    if (!r) {
      if (PQstatus(raw) == CONNECTION_BAD) {
        if (!failed) failed = conn.failure(nullptr, table);
        break;
      }
      ++change;  // a statement's results end with nothing
      continue;
    }
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    // Only the first failure is kept. After an error the server skips the statements up to the
    // sync, and their aborted results match neither branch.
    if (!failed && status == PGRES_FATAL_ERROR) {
      failed = conn.failure(r, table);
    } else if (!failed && status == PGRES_COMMAND_OK && change < end && std::string_view(PQcmdTuples(r)) != "1") {
      // To the server, an update or delete that finds no row is a success with a count of 0, so a
      // missing record shows only in that count.
      failed = ServerError("table " + std::string(table) + " of alias " + conn.place().alias +
                               " has no record at position " + std::to_string(change->pos) + " to change",
                           "");
    }
    PQclear(r);
  }
  // Pipeline mode can be left only once all results are read, which is why the loop goes on after
  // a failure.
  PQexitPipelineMode(raw);
  return failed;
}

}  // namespace

void applyChanges(const WriterLock& lock, std::string_view table, const Schema& schema,
                  const std::vector<RecordChange>& changes) {
  Connection& conn = lock.connection();
  const ChangeSql sql = changeSql(conn, table, schema);
  Transaction tx(conn);
  // 2500 changes go out as 1000, 1000 and 500. A failure in any batch throws past the commit,
  // which covers them all.
  for (size_t at = 0; at < changes.size(); at += kPipelineBatch) {
    const size_t n = std::min(kPipelineBatch, changes.size() - at);
    if (auto failed = sendBatch(conn, sql, table, schema, changes.data() + at, changes.data() + at + n)) throw *failed;
  }
  tx.commit();
}

}  // namespace dbhost::store::server
