#include "io/record_inserter.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string>

#include "dbhost/error.h"
#include "io/field_text.h"
#include "store/table_format.h"

namespace dbhost::io {

namespace {

constexpr int kMaxBatchRows = 64;

std::string insertSql(const Schema& schema, long long rows) {
  std::string sql = "INSERT INTO " + store::quoteIdentifier(store::kRecordsTable) + " (" +
                    store::quoteIdentifier(store::kPosColumn);
  for (const auto& field : schema) sql += ", " + store::quoteIdentifier(field.name);
  sql += ") VALUES ";
  std::string row = "(?";
  for (size_t i = 0; i < schema.size(); ++i) row += ",?";
  row += ")";
  for (long long r = 0; r < rows; ++r) {
    if (r > 0) sql += ',';
    sql += row;
  }
  return sql;
}

// Binds `text`; SQLite copies it unless `stable` (it outlives the step).
void bindText(store::Statement& stmt, int index, std::string_view text, bool stable) {
  if (sqlite3_bind_text64(stmt.raw(), index, text.data(), text.size(), stable ? SQLITE_STATIC : SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    throw Error(std::string("cannot bind value: ") + sqlite3_errmsg(sqlite3_db_handle(stmt.raw())));
  }
}

// Steps an INSERT and makes it ready for the next rows; its bindings are all
// replaced before the next step, so they are not cleared.
void run(store::Statement& stmt) {
  stmt.step();
  sqlite3_reset(stmt.raw());
}

}  // namespace

RecordInserter::RecordInserter(store::Database& db, const Schema& schema, long long total)
    : schema_(schema), total_(total) {
  if (total >= std::numeric_limits<std::int64_t>::max() / store::kPosStep) {
    throw Error("too many records for one table (" + std::to_string(total) + ")");
  }
  const int perRow = static_cast<int>(schema.size()) + 1;
  const int maxParams = sqlite3_limit(db.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  batchRows_ = std::clamp(maxParams / perRow, 1, kMaxBatchRows);
  fullBatches_ = total / batchRows_ * batchRows_;
  batch_ = db.prepare(insertSql(schema, batchRows_));
  if (total > fullBatches_) tail_ = db.prepare(insertSql(schema, total - fullBatches_));
}

void RecordInserter::add(const CsvReader& reader) {
  if (added_ == total_) reader.fail(reader.line(), "more records than in the first reading: the file changed");
  const int perRow = static_cast<int>(schema_.size()) + 1;
  if (added_ < fullBatches_) {
    const int slot = static_cast<int>(added_ % batchRows_);
    bindRecord(batch_, slot * perRow + 1, reader);
    ++added_;
    if (slot == batchRows_ - 1) run(batch_);
  } else {
    const long long slot = added_ - fullBatches_;
    bindRecord(tail_, static_cast<int>(slot) * perRow + 1, reader);
    ++added_;
    if (added_ == total_) run(tail_);
  }
}

void RecordInserter::finish() {
  if (added_ != total_) {
    throw Error("fewer records than in the first reading (" + std::to_string(added_) + " of " +
                std::to_string(total_) + "): the file changed");
  }
}

void RecordInserter::bindRecord(store::Statement& stmt, int firstParam, const CsvReader& reader) {
  stmt.bindInt(firstParam, (added_ + 1) * store::kPosStep);
  for (size_t i = 0; i < schema_.size(); ++i) {
    const Field& field = schema_[i];
    const std::string_view text = reader.field(i);
    const int index = firstParam + 1 + static_cast<int>(i);
    if (field.type.kind == TypeKind::Alpha && !text.empty() && reader.fieldChars(i) <= field.type.width) {
      // Stored as it stands, which is what bindValue would make of it.
      bindText(stmt, index, text, reader.fieldInInput(i));
      continue;
    }
    const auto value = parseFieldText(text, field.type);
    if (!value) {
      reader.fail(reader.line(), "field " + field.name + ": \"" + std::string(text) + "\" is not a value of type " +
                                     field.type.notation());
    }
    try {
      store::bindValue(stmt, index, *value, field);
    } catch (const Error& e) {
      reader.fail(reader.line(), e.what());
    }
  }
}

}  // namespace dbhost::io
