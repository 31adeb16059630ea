/*
 * Turns pages of a server table's records into rows of printable text and keeps the table's record
 * count. next() and previous() both go through page(), which uses the connection the constructor
 * opened, as does countNow(). startCounting() instead gives a worker a second connection, and the
 * worker hands its result back through the atomic count_, which count() reads without waiting.
 */
#include "ui/server_record_source.h"

#include "dbhost/error.h"
#include "dbhost/value.h"
#include "store/server/record_pages.h"
#include "store/server/server_schema.h"
#include "ui/text_width.h"

namespace dbhost::ui {

namespace {

std::int64_t countRecords(store::server::Connection& conn, const std::string& table) {
  const store::server::Result r = conn.exec("SELECT count(*) FROM " + conn.qualified(table), {}, table);
  return std::stoll(std::string(r.text(0, 0)));
}

}  // namespace

ServerRecordSource::ServerRecordSource(const store::server::ServerStore& store, std::string table, std::string name)
    : store_(store), table_(std::move(table)), name_(std::move(name)) {
  try {
    conn_.emplace(store::server::Connection::open(store_.uri(), store_.alias()));
    schema_ = store::server::ServerSchema(*conn_).fields(table_);
  } catch (const Error& e) {
    // The message carries name_, the name the caller gave for messages, not table_, the name used
    // in the queries.
    throw Error("cannot open window on " + name_ + ": " + e.what());
  }
}

ServerRecordSource::~ServerRecordSource() {
  // A running worker implies that countConn_ is set, because startCounting() fills it before it
  // posts the task.
  if (counter_.running()) {
    // The count's statement is stopped on the server, which then answers it
    // with an error that the worker passes over.
    if (PGcancel* cancel = PQgetCancel(countConn_->raw())) {
      char why[256];
      PQcancel(cancel, why, sizeof why);
      PQfreeCancel(cancel);
    }
    counter_.stop();
  }
}

// Rows keep the order readPage returns them in. Nothing here reverses a backward page, so the
// ascending order that previous() promises has to come from readPage.
std::vector<Row> ServerRecordSource::page(bool backward, std::optional<std::int64_t> from, std::size_t n) {
  std::vector<Row> rows;
  try {
    for (store::server::Record& record :
         store::server::readPage(*conn_, table_, schema_, backward, from, static_cast<int>(n))) {
      Row row{record.pos, {}};
      row.cells.reserve(record.values.size());
      for (const Value& value : record.values) row.cells.push_back(printable(displayText(value)));
      rows.push_back(std::move(row));
    }
  } catch (const Error& e) {
    throw Error("cannot read records of " + name_ + ": " + e.what());
  }
  return rows;
}

std::vector<Row> ServerRecordSource::next(std::optional<std::int64_t> after, std::size_t n) {
  return page(false, after, n);
}

std::vector<Row> ServerRecordSource::previous(std::optional<std::int64_t> before, std::size_t n) {
  return page(true, before, n);
}

std::optional<std::int64_t> ServerRecordSource::count() const {
  const std::int64_t n = count_.load();
  if (n < 0) return std::nullopt;
  return n;
}

std::int64_t ServerRecordSource::countNow() {
  try {
    count_ = countRecords(*conn_, table_);
    return count_;
  } catch (const Error& e) {
    throw Error("cannot count records of " + name_ + ": " + e.what());
  }
}

void ServerRecordSource::startCounting() {
  // A count already known, for example from countNow(), makes a background one needless.
  if (counter_.running() || count_.load() >= 0) return;
  // A connection of its own: one statement at a time runs on a connection.
  // A count that fails or is cancelled leaves the count unknown.
  try {
    countConn_.emplace(store::server::Connection::open(store_.uri(), store_.alias()));
  } catch (const Error&) {
    return;
  }
  counter_.post([this] {
    try {
      // Assigned once the query has returned, so a count that throws leaves -1 in place.
      count_ = countRecords(*countConn_, table_);
    } catch (const Error&) {
    }
  });
}

}  // namespace dbhost::ui
