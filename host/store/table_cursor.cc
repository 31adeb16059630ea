// The record cursor: walking, reading and editing (see table_cursor.h;
// posting is in table_cursor_post.cc, the searches in table_cursor_locate.cc).
#include "store/table_cursor.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <limits>

#include "common/parallel.h"
#include "dbhost/error.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

constexpr int kBatch = 128;
// The records a scan of some fields reads per statement: fewer seeks, while
// no read transaction stays open across the visits.
constexpr int kScanBatch = 1024;
constexpr std::int64_t kMinPos = std::numeric_limits<std::int64_t>::min();

}  // namespace

const std::string& TableCursor::pos() {
  static const std::string quoted = quoteIdentifier(kPosColumn);
  return quoted;
}

TableCursor::TableCursor(Database db, Schema schema, std::string name, DirectoryLocks& locks,
                         CommitGroups& groups, std::filesystem::path dir, bool writable, Aids aids)
    : CursorWalk<CursorRow>(std::move(schema), std::move(name)),
      db_(std::move(db)),
      locks_(locks),
      commitGroups_(groups),
      dir_(std::move(dir)),
      writable_(writable),
      group_(db_, name_, std::move(aids.foldLog)),
      search_(std::move(aids.search)) {
  struct stat st {};
  if (::stat(sqlite3_db_filename(db_.raw(), "main"), &st) != 0) {
    throw Error("open a cursor on " + name_ + ": the table file is gone");
  }
  file_ = FileKey{st.st_dev, st.st_ino};
  if (writable_) setSyncs(db_, "main", sqlite3_db_filename(db_.raw(), "main"), "NORMAL");
  // Searches jump about a large table: a larger page cache keeps the pages
  // of its indexes at hand. No memory map: on a table of millions of records
  // a map only added its pages to the process's memory and was no faster
  // than the page cache (bench/store/README.md has the measure).
  db_.exec("PRAGMA cache_size=" + std::to_string(kSearchCacheKib));
  db_.exec("PRAGMA threads=" + std::to_string(parallel::sorterHelpers(parallel::poolThreads())));
  fetch_ = db_.prepare("SELECT " + selectList() + " FROM " + std::string(kRecordsTable) + " WHERE " + pos() +
                       " > ? ORDER BY " + pos() + " LIMIT " + std::to_string(kBatch));
  first();
  commitGroups_.add(this);  // last: a constructor that throws leaves nothing registered
}

TableCursor::~TableCursor() {
  try {
    close();
  } catch (const Error&) {
    // A destructor cannot report; close() explicitly to see a failed post.
  }
}

std::string TableCursor::selectList() const {
  std::string list = pos();
  for (const Field& f : schema_) list += ", " + quoteIdentifier(f.name);
  return list;
}

void TableCursor::requireOpen(const char* operation) const {
  if (!open_) throw Error(std::string(operation) + " on " + name_ + ": the cursor is closed");
}

void TableCursor::requireWhole(const char* operation) const {
  requireOpen(operation);
  if (fieldScan_) {
    throw Error(std::string(operation) + " on " + name_ +
                " while a scan of some of its fields visits it: the scan only reads those fields");
  }
}

TableCursor::Row TableCursor::readRow(const Statement& stmt) {
  Row row;
  row.pos = stmt.columnInt(0);
  row.values.reserve(schema_.size());
  for (size_t i = 0; i < schema_.size(); ++i) {
    row.values.push_back(readValue(stmt, static_cast<int>(i) + 1, row.pos, schema_[i]));
  }
  return row;
}

Value TableCursor::readValue(const Statement& stmt, int column, std::int64_t pos, const Field& field) {
  try {
    return columnValue(stmt, column, field);
  } catch (const BrokenValue& broken) {
    throw brokenValueError(name_, recordNumber(db_, pos), broken);
  }
}

void TableCursor::fetchAfter(std::int64_t after) {
  commitGroups_.commitOn(file_, this);  // what other cursors posted here is read too
  fetch_.reset();
  fetch_.bindInt(1, after);
  while (fetch_.step()) ahead_.push_back(readRow(fetch_));
  fetch_.reset();
}

bool TableCursor::advance() {
  if (ahead_.empty()) fetchAfter(onRecord_ ? current_.pos : kMinPos);
  if (ahead_.empty()) {
    onRecord_ = false;
    return false;
  }
  current_ = std::move(ahead_.front());
  ahead_.pop_front();
  onRecord_ = true;
  return true;
}

long long TableCursor::recordCount() {
  requireOpen("recordCount");
  commitGroups_.commitOn(file_, this);
  Statement count = db_.prepare("SELECT count(*) FROM " + std::string(kRecordsTable));
  count.step();
  return count.columnInt(0);
}

bool TableCursor::first() {
  requireWhole("first");
  postPending();
  ahead_.clear();
  onRecord_ = false;
  return advance();
}

bool TableCursor::next() {
  requireWhole("next");
  postPending();
  if (!onRecord_) return false;
  return advance();
}

Value TableCursor::get(std::string_view field) const {
  requireOpen("get");
  const int index = fieldIndex(field);
  if (fieldScan_ && onRecord_) {
    const int slot = fieldScan_->slot[index];
    if (slot < 0) notScanned(index);
    return fieldScan_->values[fieldScan_->row * fieldScan_->width + static_cast<std::size_t>(slot)];
  }
  return currentValue(index, field);
}

void TableCursor::scan(const std::vector<std::string>& fields, const std::function<void(Cursor&)>& visit) {
  requireWhole("scan");
  FieldScan s;
  s.slot.assign(schema_.size(), -1);
  std::string list = pos();
  for (const std::string& field : fields) {
    const int index = fieldIndex(field);
    if (s.slot[index] >= 0) continue;
    s.slot[index] = static_cast<int>(s.columns.size());
    s.columns.push_back(index);
    list += ", " + quoteIdentifier(schema_[index].name);
  }
  s.width = s.columns.size();
  postPending();
  ahead_.clear();
  onRecord_ = false;
  current_ = Row{};
  Statement batch = db_.prepare("SELECT " + list + " FROM " + std::string(kRecordsTable) + " WHERE " + pos() +
                                " > ? ORDER BY " + pos() + " LIMIT " + std::to_string(kScanBatch));
  struct Ending {
    TableCursor& c;
    ~Ending() {
      c.fieldScan_ = nullptr;
      c.onRecord_ = false;
    }
  } ending{*this};
  fieldScan_ = &s;
  std::vector<std::int64_t> positions;
  std::int64_t after = kMinPos;
  for (;;) {
    commitGroups_.commitOn(file_, this);  // what other cursors posted here is read too
    positions.clear();
    s.values.clear();
    batch.reset();
    batch.bindInt(1, after);
    while (batch.step()) {
      positions.push_back(batch.columnInt(0));
      for (std::size_t k = 0; k < s.width; ++k) {
        s.values.push_back(readValue(batch, static_cast<int>(k) + 1, positions.back(), schema_[s.columns[k]]));
      }
    }
    batch.reset();
    if (positions.empty()) return;
    after = positions.back();
    for (s.row = 0; s.row < positions.size(); ++s.row) {
      current_.pos = positions[s.row];
      onRecord_ = true;
      visit(*this);
    }
  }
}

void TableCursor::edit() {
  requireWhole("edit");
  if (editing_) return;
  if (!writable_) throw Error("edit " + name_ + ": the table file cannot be written");
  if (!writeLocked_) {
    // Taken once: the lock is held to the end of the command. Every open
    // group is committed first, this cursor's own too.
    commitGroups_.commitAll();
    locks_.forWrite(dir_);
    writeLocked_ = true;
  }
  editing_ = true;
  clearEdits();
}

void TableCursor::set(std::string_view field, const Value& value) {
  requireWhole("set");
  setField(field, value);
}

void TableCursor::endEdit() {
  requireWhole("endEdit");
  postPending();
  editing_ = false;
}

void TableCursor::insertBeforeRecord() {
  requireWhole("insertBeforeRecord");
  postPending();
  beginInsert();
}

bool TableCursor::fetchAt(std::int64_t at) {
  if (!byPos_.raw()) {
    byPos_ = db_.prepare("SELECT " + selectList() + " FROM " + std::string(kRecordsTable) + " WHERE " + pos() + " = ?");
  }
  byPos_.reset();
  byPos_.bindInt(1, at);
  return standOnFound(byPos_);
}

bool TableCursor::standOnFound(Statement& stmt) {
  const bool found = stmt.step();
  if (found) {
    current_ = readRow(stmt);
    onRecord_ = true;
    ahead_.clear();
  }
  stmt.reset();
  return found;
}

void TableCursor::close() {
  if (!open_) return;
  requireWhole("close");
  open_ = false;
  struct Closer {
    TableCursor& c;
    ~Closer() {
      c.commitGroups_.remove(&c);
      c.search_.reset();
      c.searches_.clear();
      c.fetch_ = Statement();
      c.insert_ = Statement();
      c.previous_ = Statement();
      c.byPos_ = Statement();
      c.group_.close();
      c.db_.close();
    }
  } closer{*this};
  // The group's earlier posts are committed even when the last one fails.
  std::exception_ptr failed;
  try {
    postPending();
  } catch (const Error&) {
    failed = std::current_exception();
  }
  commitGroup();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace dbhost::store
