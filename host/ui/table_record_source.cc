#include "ui/table_record_source.h"

#include <algorithm>

#include "dbhost/error.h"
#include "dbhost/value.h"
#include "store/table_format.h"
#include "ui/text_width.h"

namespace dbhost::ui {

namespace {

// Stops the background count's statement once the source is going away.
int stopRequested(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }

std::int64_t countRecords(store::Database& db) {
  store::Statement stmt = db.prepare("SELECT count(*) FROM " + store::quoteIdentifier(store::kRecordsTable));
  if (!stmt.step()) return 0;
  return stmt.columnInt(0);
}

}  // namespace

TableRecordSource::TableRecordSource(const std::filesystem::path& file, std::string name)
    : file_(file), name_(std::move(name)) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file_, ec)) throw Error("cannot open window on " + name_ + ": no such table");
  try {
    db_ = store::Database(file_, store::Database::Mode::ReadOnly);
    schema_ = store::readSchema(db_, name_);
    std::string columns = store::quoteIdentifier(store::kPosColumn);
    for (const auto& field : schema_) columns += ", " + store::quoteIdentifier(field.name);
    const std::string from = "SELECT " + columns + " FROM " + store::quoteIdentifier(store::kRecordsTable);
    const std::string pos = store::quoteIdentifier(store::kPosColumn);
    first_ = db_.prepare(from + " ORDER BY " + pos + " LIMIT ?1");
    after_ = db_.prepare(from + " WHERE " + pos + " > ?1 ORDER BY " + pos + " LIMIT ?2");
    last_ = db_.prepare(from + " ORDER BY " + pos + " DESC LIMIT ?1");
    before_ = db_.prepare(from + " WHERE " + pos + " < ?1 ORDER BY " + pos + " DESC LIMIT ?2");
  } catch (const Error& e) {
    throw Error("cannot open window on " + name_ + ": " + e.what());
  }
}

TableRecordSource::~TableRecordSource() {
  stop_ = true;
  if (counter_.running()) {
    sqlite3_interrupt(countDb_->raw());
    counter_.stop();
  }
}

std::vector<Row> TableRecordSource::fetch(store::Statement& stmt, bool descending) {
  std::vector<Row> rows;
  try {
    while (stmt.step()) {
      Row row;
      row.pos = stmt.columnInt(0);
      row.cells.reserve(schema_.size());
      for (std::size_t i = 0; i < schema_.size(); ++i) {
        try {
          const Value value = store::columnValue(stmt, static_cast<int>(i) + 1, schema_[i]);
          row.cells.push_back(printable(displayText(value)));
        } catch (const store::BrokenValue& broken) {
          throw store::brokenValueError(name_, store::recordNumber(db_, row.pos), broken);
        }
      }
      rows.push_back(std::move(row));
    }
  } catch (const Error& e) {
    stmt.reset();
    throw Error("cannot read records of " + name_ + ": " + e.what());
  }
  stmt.reset();
  if (descending) std::reverse(rows.begin(), rows.end());
  return rows;
}

std::vector<Row> TableRecordSource::next(std::optional<std::int64_t> after, std::size_t n) {
  const auto limit = static_cast<std::int64_t>(n);
  if (!after) {
    first_.bindInt(1, limit);
    return fetch(first_, false);
  }
  after_.bindInt(1, *after);
  after_.bindInt(2, limit);
  return fetch(after_, false);
}

std::vector<Row> TableRecordSource::previous(std::optional<std::int64_t> before, std::size_t n) {
  const auto limit = static_cast<std::int64_t>(n);
  if (!before) {
    last_.bindInt(1, limit);
    return fetch(last_, true);
  }
  before_.bindInt(1, *before);
  before_.bindInt(2, limit);
  return fetch(before_, true);
}

std::optional<std::int64_t> TableRecordSource::count() const {
  const std::int64_t n = count_.load();
  if (n < 0) return std::nullopt;
  return n;
}

std::int64_t TableRecordSource::countNow() {
  try {
    const std::int64_t n = countRecords(db_);
    count_ = n;
    return n;
  } catch (const Error& e) {
    throw Error("cannot count records of " + name_ + ": " + e.what());
  }
}

void TableRecordSource::startCounting() {
  if (counter_.running() || count_.load() >= 0) return;
  // A connection of its own: SQLite connections are not shared between
  // threads here. A count that fails or is stopped leaves the count unknown.
  // The progress handler stops the statement before its count begins; an
  // interrupt stops the count itself (SQLite checks it while counting).
  countDb_ = std::make_unique<store::Database>(file_, store::Database::Mode::ReadOnly);
  sqlite3_progress_handler(countDb_->raw(), 1, stopRequested, &stop_);
  counter_.post([this] {
    try {
      count_ = countRecords(*countDb_);
    } catch (const Error&) {
    }
  });
}

}  // namespace dbhost::ui
