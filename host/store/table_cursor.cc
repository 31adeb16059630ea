// The record cursor: walking, editing and posting (see table_cursor.h; the
// searches are in table_cursor_locate.cc).
#include "store/table_cursor.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <system_error>

#include "common/parallel.h"
#include "dbhost/error.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

constexpr int kBatch = 128;
// The records a scan of some fields reads per statement: fewer seeks, while
// no read transaction stays open across the visits.
constexpr int kScanBatch = 1024;
// A commit group ends after this many posts or this long after its first.
constexpr int kGroupPosts = 4096;
constexpr auto kGroupTime = std::chrono::milliseconds(250);
constexpr std::int64_t kMinPos = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxPos = std::numeric_limits<std::int64_t>::max();

// Characters of a UTF-8 text: its bytes that begin a character.
std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

const std::string& TableCursor::pos() {
  static const std::string quoted = quoteIdentifier(kPosColumn);
  return quoted;
}

TableCursor::TableCursor(Database db, Schema schema, std::string name, DirectoryLocks& locks,
                         CommitGroups& groups, std::filesystem::path dir, bool writable)
    : db_(std::move(db)),
      schema_(std::move(schema)),
      name_(std::move(name)),
      locks_(locks),
      commitGroups_(groups),
      dir_(std::move(dir)),
      writable_(writable),
      dirty_(schema_.size(), false) {
  edited_.resize(schema_.size());
  struct stat st {};
  if (::stat(sqlite3_db_filename(db_.raw(), "main"), &st) != 0) {
    throw Error("open a cursor on " + name_ + ": the table file is gone");
  }
  file_ = FileKey{st.st_dev, st.st_ino};
  if (writable_) db_.exec("PRAGMA synchronous=NORMAL");
  // Searches jump about a large table: a larger page cache keeps the pages
  // of its indexes at hand. No memory map: on a table of millions of records
  // a map only added its pages to the process's memory (178 MB against
  // 103 MB at a million pieces) and was no faster than the page cache.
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

int TableCursor::fieldIndex(std::string_view field) const {
  const int index = findField(schema_, field);
  if (index < 0) throw Error("table " + name_ + " has no field " + std::string(field));
  return index;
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
  if (!onRecord_) {
    throw Error("table " + name_ + " has no record to read " + std::string(field) +
                " from: the table is empty, or every record was read");
  }
  if (fieldScan_) {
    const int slot = fieldScan_->slot[index];
    if (slot < 0) {
      throw Error("table " + name_ + ": field " + schema_[index].name + " is not one of the fields this scan reads");
    }
    return fieldScan_->values[fieldScan_->row * fieldScan_->width + static_cast<std::size_t>(slot)];
  }
  return dirty_[index] ? edited_[index] : current_.values[index];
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
  const int index = fieldIndex(field);
  if (!editing_) throw Error("setting " + std::string(field) + " of " + name_ + ": edit() was not called");
  if (!onRecord_) throw Error("setting " + std::string(field) + " of " + name_ + ": there is no current record");
  const Field& target = schema_[index];
  try {
    if (target.type.kind == TypeKind::Alpha) {
      // A text is stored whole or not at all: cut, a separator or a name
      // would be garbled without a word.
      const std::string text = std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                                          : displayText(value);
      if (fitAlpha(text, target.type.width).size() != text.size()) {
        throw Error("field " + target.name + " (" + target.type.notation() + "): \"" + fitAlpha(text, 40) +
                    (fitAlpha(text, 40).size() == text.size() ? "" : "...") + "\" is " +
                    std::to_string(characterCount(text)) + " characters long; the field holds at most " +
                    std::to_string(target.type.width) + ": make the field wider");
      }
    }
    edited_[index] = storedValue(value, target);
  } catch (const Error& e) {
    abandonEdit();
    throw Error("table " + name_ + ", " + e.what());
  }
  dirty_[index] = true;
}

void TableCursor::abandonEdit() noexcept {
  if (inserting_) {
    inserting_ = false;
    if (insertAtEnd_) {
      onRecord_ = false;
      current_ = Row{};
    } else {
      current_ = std::move(ahead_.front());  // the record the new one was to go ahead of
      ahead_.pop_front();
    }
  }
  clearEdits();
  editing_ = false;
}

void TableCursor::endEdit() {
  requireWhole("endEdit");
  postPending();
  editing_ = false;
}

void TableCursor::insertBeforeRecord() {
  requireWhole("insertBeforeRecord");
  if (!editing_) throw Error("insertBeforeRecord on " + name_ + ": edit() was not called");
  postPending();
  if (onRecord_) {
    insertAtEnd_ = false;
    insertBefore_ = current_.pos;
    ahead_.push_front(std::move(current_));
  } else {
    insertAtEnd_ = true;
  }
  current_ = Row{0, std::vector<Value>(schema_.size())};
  inserting_ = true;
  onRecord_ = true;
  clearEdits();
}

void TableCursor::clearEdits() {
  std::fill(dirty_.begin(), dirty_.end(), false);
  std::fill(edited_.begin(), edited_.end(), Value{});
}

bool TableCursor::hasChanges() const { return std::find(dirty_.begin(), dirty_.end(), true) != dirty_.end(); }

void TableCursor::postPending() {
  try {
    if (inserting_) {
      postInsert();
    } else if (hasChanges() && onRecord_) {
      postUpdate();
    }
  } catch (...) {
    abandonEdit();  // the post left no trace; nor does the edit
    throw;
  }
  clearEdits();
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
  // The maps follow the record's key from what the file holds, which may be
  // newer than what this cursor read.
  const bool watched = mapsWatch(dirty_);
  std::vector<std::string> before;
  beginPost();
  try {
    if (watched) before = fileParts(current_.pos);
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
  endPost();
  if (watched) mapUpdated(current_.pos, before, postedParts(&before));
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
  beginPost();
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
  endPost();
  current_.pos = at;
  if (renumbered_) {
    dropMaps();  // every position has moved
  } else if (!locates_.empty()) {
    mapInserted(at, postedParts(nullptr));
  }
  for (size_t i = 0; i < schema_.size(); ++i) {
    if (dirty_[i]) current_.values[i] = edited_[i];
  }
  inserting_ = false;
  // After a renumbering the positions of the records ahead have changed:
  // fetch them again from the new record on.
  if (renumbered_) ahead_.clear();
}

void TableCursor::beginPost() {
  if (!groupOpen_) {
    if (!walMode_) {
      // Posts go to a write-ahead log: a group's commit needs no sync, and
      // a kill or power loss leaves the table at a committed state. close()
      // folds the log back into the file. Should the switch be refused,
      // posting works on in the rollback journal.
      //
      // The switch itself moves the file's data_version, which the maps
      // read as a change by another connection. Nothing else can change
      // the file meanwhile (this cursor holds the directory's write lock
      // and this thread runs nothing in between), so maps that were current
      // before it are current after it.
      const bool maps = hasMaps();
      const std::int64_t before = maps ? dataVersion() : 0;
      Statement mode = db_.prepare("PRAGMA journal_mode=WAL");
      walMode_ = mode.step() && mode.columnTextView(0) == "wal";
      mode = Statement();
      if (maps) {
        const std::int64_t after = dataVersion();
        for (auto& [shape, l] : locates_) {
          if (l.map && l.mapVersion == before) l.mapVersion = after;
        }
      }
      // The log is folded in on a thread of its own after each group
      // commit, and close() folds in the rest; the connection's own
      // checkpoints are fewer and larger (each one syncs).
      if (walMode_) {
        db_.exec("PRAGMA wal_autocheckpoint=16384");
        checkpointer_ = std::make_unique<LogCheckpointer>(db_.path());
      }
    }
    db_.exec("BEGIN IMMEDIATE");
    groupOpen_ = true;
    groupPosts_ = 0;
    groupStart_ = std::chrono::steady_clock::now();
  }
  // Prepared once: a post is a few statements, and parsing these two each
  // time was a share of it.
  if (!savepoint_.raw()) savepoint_ = db_.prepare("SAVEPOINT dbhost_post");
  savepoint_.reset();
  savepoint_.run();
}

void TableCursor::endPost() {
  if (!release_.raw()) release_ = db_.prepare("RELEASE dbhost_post");
  release_.reset();
  release_.run();
  ++groupPosts_;
  if (groupPosts_ >= kGroupPosts || std::chrono::steady_clock::now() - groupStart_ >= kGroupTime) commitGroup();
}

void TableCursor::abandonPost() noexcept {
  if (sqlite3_get_autocommit(db_.raw())) {
    // SQLite rolled the whole transaction back (a full disk, an I/O error):
    // the group's earlier posts went with it, and the maps that followed them.
    groupOpen_ = false;
    dropMaps();
    return;
  }
  sqlite3_exec(db_.raw(), "ROLLBACK TO dbhost_post; RELEASE dbhost_post", nullptr, nullptr, nullptr);
}

void TableCursor::commitGroup() {
  if (!groupOpen_) return;
  if (sqlite3_get_autocommit(db_.raw())) {
    groupOpen_ = false;
    dropMaps();
    throw Error("posting records of " + name_ + ": the changes were rolled back");
  }
  try {
    db_.exec("COMMIT");
  } catch (const Error& e) {
    if (sqlite3_get_autocommit(db_.raw())) groupOpen_ = false;
    dropMaps();  // the posts the maps followed may be gone
    throw Error("posting records of " + name_ + ": " + e.what());
  }
  groupOpen_ = false;
  if (checkpointer_) {
    try {
      checkpointer_->committed();
    } catch (const std::system_error&) {
      checkpointer_.reset();  // no thread to be had: close() folds the log in
    }
  }
}

// The position for the pending new record. Runs inside the insert's
// transaction; a renumbering it needs updates insertBefore_.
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

void TableCursor::close() {
  if (!open_) return;
  requireWhole("close");
  open_ = false;
  struct Closer {
    TableCursor& c;
    ~Closer() {
      c.commitGroups_.remove(&c);
      if (c.groupOpen_) sqlite3_exec(c.db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);  // a failed commit
      c.locates_.clear();
      c.fetch_ = Statement();
      c.insert_ = Statement();
      c.previous_ = Statement();
      c.byPos_ = Statement();
      c.dataVersion_ = Statement();
      c.savepoint_ = Statement();
      c.release_ = Statement();
      c.checkpointer_.reset();  // its connection would keep the file in the log
      if (c.walMode_) {
        // Back to the rollback journal: the log is checkpointed and removed,
        // so no side file stays beside the table. When another connection
        // still has the file open this is refused; the log then goes when
        // the last connection closes.
        sqlite3_exec(c.db_.raw(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
      }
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
