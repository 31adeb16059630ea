// The server cursor's edits, posts and search (see server_cursor.h).
#include <algorithm>
#include <limits>

#include "dbhost/error.h"
#include "store/server/record_pages.h"
#include "store/server/server_cursor.h"
#include "store/server/server_schema.h"
#include "store/server/server_store.h"
#include "store/server/server_values.h"
#include "store/table_format.h"

namespace dbhost::store::server {

namespace {

constexpr std::int64_t kMinPos = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxPos = std::numeric_limits<std::int64_t>::max();

}  // namespace

void ServerCursor::edit() {
  requireWhole("edit");
  if (editing_) return;
  if (!writeLocked_) {
    // Taken once: the lock is held to the end of the command.
    store_.lockForWrite();
    writeLocked_ = true;
  }
  editing_ = true;
  clearEdits();
}

void ServerCursor::set(std::string_view field, const Value& value) {
  requireWhole("set");
  setField(field, value);
}

void ServerCursor::endEdit() {
  requireWhole("endEdit");
  postPending();
  editing_ = false;
}

void ServerCursor::insertBeforeRecord() {
  requireWhole("insertBeforeRecord");
  postPending();
  beginInsert();
}

void ServerCursor::postPending() {
  postEdit([this] { postInsert(); }, [this] { postUpdate(); });
}

void ServerCursor::postUpdate() {
  std::vector<Value> values = current_.values;
  for (size_t i = 0; i < schema_.size(); ++i) {
    if (dirty_[i]) values[i] = edited_[i];
  }
  queue(RecordChange{RecordChange::Kind::Update, current_.pos, values, dirty_});
  current_.values = std::move(values);
}

void ServerCursor::postInsert() {
  renumbered_ = false;
  const std::int64_t at = insertPosition();
  std::vector<Value> values(schema_.size());
  for (size_t i = 0; i < schema_.size(); ++i) {
    if (dirty_[i]) values[i] = edited_[i];
  }
  queue(RecordChange{RecordChange::Kind::Insert, at, values, {}});
  current_ = Record{at, std::move(values)};
  inserting_ = false;
  // After a renumbering the positions of the records ahead have changed:
  // they are fetched again from the new record on.
  if (renumbered_) ahead_.clear();
}

std::optional<std::int64_t> ServerCursor::positionFrom(const std::string& sql, const Params& params) {
  const Result r = conn().exec(sql, params, table_);
  if (r.rows() == 0 || r.isNull(0, 0)) return std::nullopt;
  return std::stoll(std::string(r.text(0, 0)));
}

std::optional<std::int64_t> ServerCursor::groupInsertBelow(std::optional<std::int64_t> limit) const {
  std::optional<std::int64_t> highest;
  for (const RecordChange& change : group_) {
    if (change.kind != RecordChange::Kind::Insert || (limit && change.pos >= *limit)) continue;
    if (!highest || change.pos > *highest) highest = change.pos;
  }
  return highest;
}

// The neighbours are what the server holds, with the other cursors' posts
// committed there, and the insertions of this cursor's open group: they
// alone are not there yet, and updates move no position.
std::int64_t ServerCursor::insertPosition() {
  groups_.commitOn(key_, this);
  const std::string pos = conn().quoteName(kPosColumn);
  const std::string from = " FROM " + conn().qualified(table_);
  const auto higher = [](std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    return a && b ? std::max(*a, *b) : a ? a : b;
  };
  if (insertAtEnd_) {
    const std::optional<std::int64_t> last =
        higher(positionFrom("SELECT max(" + pos + ")" + from, {}), groupInsertBelow(std::nullopt));
    if (!last) return kPosStep;
    if (*last <= kMaxPos - kPosStep) return *last + kPosStep;
    return renumber(kMaxPos) + kPosStep;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::int64_t at = insertBefore_;
    // The server's neighbour was read with the record, unless a commit came since.
    const bool known = neighbour_ && neighbour_->pos == at && neighbour_->at == conn().commits();
    const std::optional<std::int64_t> before = higher(
        known ? neighbour_->before
              : positionFrom("SELECT max(" + pos + ")" + from + " WHERE " + pos + " < $1", {std::to_string(at)}),
        groupInsertBelow(at));
    if (!before) {
      if (at > kMinPos + kPosStep) return at - kPosStep / 2;
    } else {
      const auto gap = static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(*before);
      if (gap >= 2) return *before + static_cast<std::int64_t>(gap / 2);
    }
    insertBefore_ = renumber(insertBefore_);
  }
  throw Error("insertBeforeRecord on " + name_ + ": no position is free after renumbering");
}

std::int64_t ServerCursor::renumber(std::int64_t before) {
  commitGroup();
  const std::string pos = conn().quoteName(kPosColumn);
  const Result rank = conn().exec("SELECT count(*) FROM " + conn().qualified(table_) + " WHERE " + pos + " <= $1",
                                  {std::to_string(before)}, table_);
  const std::int64_t r = std::stoll(std::string(rank.text(0, 0)));
  // Sorted on no field, the table is rebuilt in its own order, evenly spaced.
  ServerSchema(conn()).sortTable(store_.holdWriter(), table_, table_, {});
  renumbered_ = true;
  return r * kPosStep;
}

}  // namespace dbhost::store::server
