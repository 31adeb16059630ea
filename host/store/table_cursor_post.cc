// The record cursor's posts: an edit or a new record put in the table, its
// position, and the renumbering it may need (see table_cursor.h).
#include <algorithm>
#include <limits>

#include "dbhost/error.h"
#include "store/table_cursor.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

constexpr std::int64_t kMinPos = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxPos = std::numeric_limits<std::int64_t>::max();

}  // namespace

void TableCursor::postPending() {
  postEdit([this] { postInsert(); }, [this] { postUpdate(); });
}

void TableCursor::postUpdate() {
  std::string sql = "UPDATE " + std::string(kRecordsTable) + " SET ";
  bool firstColumn = true;
  for (size_t i = 0; i < schema_.size(); ++i) {
    if (!dirty_[i]) continue;
    if (!firstColumn) sql += ", ";
    sql += quoteIdentifier(schema_[i].name) + " = ?";
    firstColumn = false;
  }
  sql += " WHERE " + pos() + " = ?";
  Statement update = db_.prepare(sql);
  group_.beginPost();
  try {
    if (search_) search_->updating(*this, current_.pos, dirty_);
    int param = 1;
    for (size_t i = 0; i < schema_.size(); ++i) {
      if (dirty_[i]) bindValue(update, param++, edited_[i], schema_[i]);
    }
    update.bindInt(param, current_.pos);
    update.run();
    if (db_.changes() != 1) throw Error("posting a record of " + name_ + ": the record is no longer in the table");
    update = Statement();
  } catch (...) {
    update = Statement();
    abandonPost();
    throw;
  }
  if (search_) search_->posted(current_.pos, /*inserted=*/false, dirty_, edited_);
  endPost();
  for (size_t i = 0; i < schema_.size(); ++i) {
    if (dirty_[i]) current_.values[i] = edited_[i];
  }
}

void TableCursor::postInsert() {
  if (!insert_.raw()) {
    std::string sql = "INSERT INTO " + std::string(kRecordsTable) + "(" + selectList() + ") VALUES(?";
    for (size_t i = 0; i < schema_.size(); ++i) sql += ", ?";
    sql += ")";
    insert_ = db_.prepare(sql);
  }
  const std::int64_t before = insertBefore_;
  renumbered_ = false;
  std::int64_t at = 0;
  group_.beginPost();
  try {
    at = insertPosition();
    insert_.reset();
    insert_.bindInt(1, at);
    for (size_t i = 0; i < schema_.size(); ++i) {
      bindValue(insert_, static_cast<int>(i) + 2, dirty_[i] ? edited_[i] : Value{}, schema_[i]);
    }
    insert_.run();
    insert_.reset();
  } catch (...) {
    insert_.reset();
    abandonPost();
    insertBefore_ = before;  // the renumbering, if any, was rolled back
    throw;
  }
  if (search_ && renumbered_) {
    search_->renumbered();  // every position has moved
  } else if (search_) {
    search_->posted(at, /*inserted=*/true, dirty_, edited_);
  }
  endPost();
  current_.pos = at;
  for (size_t i = 0; i < schema_.size(); ++i) {
    if (dirty_[i]) current_.values[i] = edited_[i];
  }
  inserting_ = false;
  // After a renumbering the positions of the records ahead have changed:
  // fetch them again from the new record on.
  if (renumbered_) ahead_.clear();
}

void TableCursor::abandonPost() noexcept {
  // A transaction SQLite rolled back whole took the group's earlier posts,
  // and what the search aid followed of them.
  if (!group_.abandonPost() && search_) search_->renumbered();
}

void TableCursor::endPost() {
  try {
    group_.endPost();
  } catch (...) {
    if (search_) search_->renumbered();  // the posts the aid followed may be gone
    throw;
  }
}

void TableCursor::commitGroup() {
  try {
    group_.commit();
  } catch (...) {
    if (search_) search_->renumbered();
    throw;
  }
}

std::int64_t TableCursor::insertPosition() {
  const std::string records(kRecordsTable);
  if (insertAtEnd_) {
    Statement last = db_.prepare("SELECT max(" + pos() + ") FROM " + records);
    last.step();
    if (last.isNull(0)) return kPosStep;
    const std::int64_t max = last.columnInt(0);
    if (max <= kMaxPos - kPosStep) return max + kPosStep;
    last = Statement();
    return renumber(kMaxPos) + kPosStep;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!previous_.raw()) {
      previous_ = db_.prepare("SELECT max(" + pos() + ") FROM " + records + " WHERE " + pos() + " < ?");
    }
    Statement& prev = previous_;
    prev.reset();
    prev.bindInt(1, insertBefore_);
    prev.step();
    const std::int64_t at = insertBefore_;
    if (prev.isNull(0)) {
      prev.reset();
      if (at > kMinPos + kPosStep) return at - kPosStep / 2;
    } else {
      const std::int64_t before = prev.columnInt(0);
      prev.reset();
      const auto gap = static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(before);
      if (gap >= 2) return before + static_cast<std::int64_t>(gap / 2);
    }
    insertBefore_ = renumber(insertBefore_);
  }
  throw Error("insertBeforeRecord on " + name_ + ": no position is free after renumbering");
}

// Rewrites every position as (rank * kPosStep), keeping the order. Returns
// the new position of the record at `before` (or of the last record at or
// below it). Runs inside the caller's transaction.
std::int64_t TableCursor::renumber(std::int64_t before) {
  const std::string records(kRecordsTable);
  Statement rank = db_.prepare("SELECT count(*) FROM " + records + " WHERE " + pos() + " <= ?");
  rank.bindInt(1, before);
  rank.step();
  const std::int64_t r = rank.columnInt(0);
  rank = Statement();
  Statement total = db_.prepare("SELECT count(*) FROM " + records);
  total.step();
  if (total.columnInt(0) >= kMaxPos / kPosStep) throw Error("table " + name_ + " has too many records to renumber");
  total = Statement();
  std::string columns;
  for (const Field& f : schema_) columns += ", " + quoteIdentifier(f.name);
  db_.exec("DROP TABLE IF EXISTS temp._dbhost_renumber");
  db_.exec("CREATE TEMP TABLE _dbhost_renumber AS SELECT " + pos() + columns + " FROM main." + records);
  db_.exec("DELETE FROM main." + records);
  db_.exec("INSERT INTO main." + records + "(" + pos() + columns + ") SELECT row_number() OVER (ORDER BY " + pos() +
           ") * " + std::to_string(kPosStep) + columns + " FROM temp._dbhost_renumber");
  db_.exec("DROP TABLE temp._dbhost_renumber");
  renumbered_ = true;
  return r * kPosStep;
}

}  // namespace dbhost::store
