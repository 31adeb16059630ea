// The record cursor (see table_cursor.h).
#include "store/table_cursor.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <exception>
#include <limits>

#include "dbhost/error.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

constexpr int kBatch = 128;
constexpr int kSearchCacheKib = -16384;  // a cache_size in KiB (negative)
// A commit group ends after this many posts or this long after its first.
constexpr int kGroupPosts = 4096;
constexpr auto kGroupTime = std::chrono::milliseconds(250);
// How many times one cursor reads the records for the map of one set of
// fields: once, and once more after a change it could not follow. A set
// whose map is dropped again is searched through an index from then on, so
// that changes between searches never cost a pass over the table each.
constexpr int kMapBuilds = 2;
// A table file of this size or more has its map read by kMapThreads
// threads side by side, each over a stretch of the positions; a smaller one
// is read in one pass, where starting threads and connections would cost
// more than they save.
constexpr std::int64_t kParallelMapBytes = std::int64_t{32} << 20;
constexpr int kMapThreads = 4;
constexpr std::int64_t kMinPos = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxPos = std::numeric_limits<std::int64_t>::max();

const std::string& pos() {
  static const std::string quoted = quoteIdentifier(kPosColumn);
  return quoted;
}

}  // namespace

TableCursor::TableCursor(Database db, Schema schema, std::string name, DirectoryLocks& locks,
                         std::filesystem::path dir, bool writable)
    : db_(std::move(db)),
      schema_(std::move(schema)),
      name_(std::move(name)),
      locks_(locks),
      dir_(std::move(dir)),
      writable_(writable),
      dirty_(schema_.size(), false) {
  edited_.resize(schema_.size());
  if (writable_) db_.exec("PRAGMA synchronous=NORMAL");
  // Searches jump about a large table: a larger page cache keeps the pages
  // of its indexes at hand. No memory map: on a table of millions of records
  // a map only added its pages to the process's memory (178 MB against
  // 103 MB at a million pieces) and was no faster than the page cache.
  db_.exec("PRAGMA cache_size=" + std::to_string(kSearchCacheKib));
  db_.exec("PRAGMA threads=4");
  fetch_ = db_.prepare("SELECT " + selectList() + " FROM " + std::string(kRecordsTable) + " WHERE " + pos() +
                       " > ? ORDER BY " + pos() + " LIMIT " + std::to_string(kBatch));
  first();
  locks_.addGroup(this);  // last: a constructor that throws leaves nothing registered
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

int TableCursor::fieldIndex(std::string_view field) const {
  const int index = findField(schema_, field);
  if (index < 0) throw Error("table " + name_ + " has no field " + std::string(field));
  return index;
}

TableCursor::Row TableCursor::readRow(const Statement& stmt) const {
  Row row;
  row.pos = stmt.columnInt(0);
  row.values.reserve(schema_.size());
  for (size_t i = 0; i < schema_.size(); ++i) {
    row.values.push_back(columnValue(stmt, static_cast<int>(i) + 1, schema_[i].type));
  }
  return row;
}

void TableCursor::fetchAfter(std::int64_t after) {
  locks_.commitGroups(this);  // what other cursors posted is read too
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
  locks_.commitGroups(this);
  Statement count = db_.prepare("SELECT count(*) FROM " + std::string(kRecordsTable));
  count.step();
  return count.columnInt(0);
}

bool TableCursor::first() {
  requireOpen("first");
  postPending();
  ahead_.clear();
  onRecord_ = false;
  return advance();
}

bool TableCursor::next() {
  requireOpen("next");
  postPending();
  if (!onRecord_) return false;
  return advance();
}

Value TableCursor::get(std::string_view field) const {
  requireOpen("get");
  const int index = fieldIndex(field);
  if (!onRecord_) throw Error("reading " + std::string(field) + " of " + name_ + ": the cursor is past the last record");
  return dirty_[index] ? edited_[index] : current_.values[index];
}

void TableCursor::edit() {
  requireOpen("edit");
  if (editing_) return;
  if (!writable_) throw Error("edit " + name_ + ": the table file cannot be written");
  if (!writeLocked_) {
    // Taken once: the lock is held to the end of the command, and taking it
    // commits every open group, this cursor's own too.
    locks_.forWrite(dir_);
    writeLocked_ = true;
  }
  editing_ = true;
  clearEdits();
}

void TableCursor::set(std::string_view field, const Value& value) {
  requireOpen("set");
  const int index = fieldIndex(field);
  if (!editing_) throw Error("setting " + std::string(field) + " of " + name_ + ": edit() was not called");
  if (!onRecord_) throw Error("setting " + std::string(field) + " of " + name_ + ": there is no current record");
  try {
    edited_[index] = storedValue(value, schema_[index]);
  } catch (const Error& e) {
    throw Error("table " + name_ + ", " + e.what());
  }
  dirty_[index] = true;
}

void TableCursor::endEdit() {
  requireOpen("endEdit");
  postPending();
  editing_ = false;
}

void TableCursor::insertBeforeRecord() {
  requireOpen("insertBeforeRecord");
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
  if (inserting_) {
    postInsert();
  } else if (hasChanges() && onRecord_) {
    postUpdate();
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
      // Fewer, larger checkpoints (each one syncs); close() folds in the rest.
      if (walMode_) db_.exec("PRAGMA wal_autocheckpoint=16384");
    }
    db_.exec("BEGIN IMMEDIATE");
    groupOpen_ = true;
    groupPosts_ = 0;
    groupStart_ = std::chrono::steady_clock::now();
  }
  db_.exec("SAVEPOINT dbhost_post");
}

void TableCursor::endPost() {
  db_.exec("RELEASE dbhost_post");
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

void TableCursor::ensureIndex(const std::vector<int>& fields) {
  if (!writable_) return;
  std::string name = "_dbhost_idx";
  std::string columns;
  for (int f : fields) {
    name += "_" + schema_[f].name;
    if (!columns.empty()) columns += ", ";
    columns += quoteIdentifier(schema_[f].name);
  }
  // Every open group, this cursor's own too, is committed first: a failed
  // index build (which may roll its transaction back) takes no posted
  // record with it.
  locks_.commitGroups();
  try {
    locks_.forWrite(dir_);
    if (walMode_) {
      // Out of the log for the build: the index's pages go straight into
      // the file (a rollback journal keeps only the few pages it changes),
      // not once into the log and again at the checkpoint, and the scan of
      // the records reads the memory-mapped file alone. The next post
      // returns to the log.
      Statement mode = db_.prepare("PRAGMA journal_mode=DELETE");
      walMode_ = !(mode.step() && mode.columnTextView(0) == "delete");
    }
    // The index is sorted by SQLite's sorter: with a small sorter memory
    // (taken from the cache size) the records fall into several sorted runs
    // that worker threads sort and merge side by side.
    db_.exec("PRAGMA cache_size=-2000");
    db_.exec("CREATE INDEX IF NOT EXISTS " + quoteIdentifier(name) + " ON " + std::string(kRecordsTable) + "(" +
             columns + ")");
    db_.exec("PRAGMA cache_size=" + std::to_string(kSearchCacheKib));
  } catch (const Error&) {
    sqlite3_exec(db_.raw(), ("PRAGMA cache_size=" + std::to_string(kSearchCacheKib)).c_str(), nullptr, nullptr,
                 nullptr);
    // A table this command may not change now is searched without an index:
    // slower, the same result.
  }
}

std::string TableCursor::locateSql(const std::vector<int>& fields) const {
  std::string sql = "SELECT " + selectList() + " FROM " + std::string(kRecordsTable) + " WHERE ";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) sql += " AND ";
    // IS matches a blank (NULL) value too, and seeks an index as = does:
    // one statement serves values and blanks alike.
    sql += quoteIdentifier(schema_[fields[i]].name) + " IS ?";
  }
  return sql + " ORDER BY " + pos() + " LIMIT 1";
}

bool TableCursor::locate(const std::vector<FieldValue>& conditions) {
  requireOpen("locate");
  if (conditions.empty()) throw Error("locate on " + name_ + ": no field to search on");
  postPending();
  locks_.commitGroups(this);
  std::vector<int> fields;
  std::vector<Value> values;
  std::string shape;
  for (const FieldValue& c : conditions) {
    const int index = fieldIndex(c.field);
    Value v;
    try {
      v = storedValue(c.value, schema_[index]);
    } catch (const Error& e) {
      throw Error("locate on " + name_ + ": " + e.what());
    }
    // A text longer than its alpha field is never stored there: no record has it.
    if (const auto* s = std::get_if<std::string>(&c.value);
        s && schema_[index].type.kind == TypeKind::Alpha && fitAlpha(*s, schema_[index].type.width).size() != s->size()) {
      return false;
    }
    shape += std::to_string(index) + ",";
    fields.push_back(index);
    values.push_back(std::move(v));
  }
  auto it = locates_.find(shape);
  if (it == locates_.end()) {
    // The first search on a set of fields scans the records in order and
    // stops at the first match: a single search never reads more.
    Locate l;
    l.fields = fields;
    l.stmt = db_.prepare(locateSql(fields));
    it = locates_.emplace(shape, std::move(l)).first;
    return locateByStatement(it->second, values);
  }
  Locate& l = it->second;
  bool found = false;
  if (locateByMap(l, values, found)) return found;
  if (!l.indexed && writable_) {
    std::vector<int> indexed = fields;
    std::sort(indexed.begin(), indexed.end());
    indexed.erase(std::unique(indexed.begin(), indexed.end()), indexed.end());
    ensureIndex(indexed);
    l.stmt = db_.prepare(locateSql(fields));
    l.indexed = true;
  }
  return locateByStatement(l, values);
}

bool TableCursor::locateByStatement(Locate& l, const std::vector<Value>& values) {
  Statement& stmt = l.stmt;
  stmt.reset();
  int param = 1;
  for (size_t i = 0; i < l.fields.size(); ++i) bindValue(stmt, param++, values[i], schema_[l.fields[i]]);
  const bool found = stmt.step();
  if (found) {
    current_ = readRow(stmt);
    onRecord_ = true;
    ahead_.clear();
  }
  stmt.reset();
  return found;
}

bool TableCursor::locateByMap(Locate& l, const std::vector<Value>& values, bool& found) {
  if (l.byStatement) return false;
  if (l.map && dataVersion() != l.mapVersion) dropMap(l);  // another connection changed the file
  if (!l.map) {
    if (l.mapBuilds >= kMapBuilds) {
      l.byStatement = true;
      return false;
    }
    ++l.mapBuilds;
    // Read before the records: a change committed during the pass shows as
    // a new version at the next search, which then reads them again.
    Statement size = db_.prepare("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
    const int parts = size.step() && size.columnInt(0) >= kParallelMapBytes ? kMapThreads : 1;
    size = Statement();
    // The threads' connections see only what is committed: this cursor's
    // open group is committed first.
    if (parts > 1) commitGroup();
    const std::int64_t version = dataVersion();
    std::vector<std::string> columns;
    for (int f : l.fields) columns.push_back(schema_[f].name);
    l.map = LocateMap::build(db_, columns, parts);
    if (!l.map) {
      l.byStatement = true;  // too many distinct keys to hold
      return false;
    }
    l.mapVersion = version;
  }
  std::string key;
  for (const Value& v : values) appendValueKey(key, v);
  const auto at = l.map->find(key);
  if (!at) {
    found = false;
    return true;
  }
  if (!fetchAt(*at)) {
    // The map points at no record: it is out of step with the file, and the
    // set is searched by statement from now on.
    assert(!"a locate map names a position that holds no record");
    dropMap(l);
    l.byStatement = true;
    return false;
  }
  found = true;
  return true;
}

bool TableCursor::fetchAt(std::int64_t at) {
  if (!byPos_.raw()) {
    byPos_ = db_.prepare("SELECT " + selectList() + " FROM " + std::string(kRecordsTable) + " WHERE " + pos() + " = ?");
  }
  byPos_.reset();
  byPos_.bindInt(1, at);
  const bool found = byPos_.step();
  if (found) {
    current_ = readRow(byPos_);
    onRecord_ = true;
    ahead_.clear();
  }
  byPos_.reset();
  return found;
}

std::vector<std::string> TableCursor::fileParts(std::int64_t at) {
  std::vector<std::string> parts(schema_.size());
  if (!byPos_.raw()) {
    byPos_ = db_.prepare("SELECT " + selectList() + " FROM " + std::string(kRecordsTable) + " WHERE " + pos() + " = ?");
  }
  byPos_.reset();
  byPos_.bindInt(1, at);
  if (byPos_.step()) {
    for (size_t i = 0; i < schema_.size(); ++i) appendColumnKey(parts[i], byPos_, static_cast<int>(i) + 1);
  }
  byPos_.reset();
  return parts;
}

std::int64_t TableCursor::dataVersion() {
  if (!dataVersion_.raw()) dataVersion_ = db_.prepare("PRAGMA data_version");
  dataVersion_.reset();
  dataVersion_.step();
  const std::int64_t version = dataVersion_.columnInt(0);
  dataVersion_.reset();
  return version;
}

std::string TableCursor::keyOf(const Locate& l, const std::vector<std::string>& parts) {
  std::string key;
  for (int f : l.fields) key += parts[f];
  return key;
}

std::vector<std::string> TableCursor::postedParts(const std::vector<std::string>* unchanged) const {
  std::vector<std::string> parts(schema_.size());
  for (size_t i = 0; i < schema_.size(); ++i) {
    if (dirty_[i]) {
      appendValueKey(parts[i], edited_[i]);
    } else if (unchanged) {
      parts[i] = (*unchanged)[i];
    } else {
      appendValueKey(parts[i], Value{});
    }
  }
  return parts;
}

bool TableCursor::hasMaps() const {
  return std::any_of(locates_.begin(), locates_.end(), [](const auto& entry) { return entry.second.map != nullptr; });
}

bool TableCursor::mapsWatch(const std::vector<bool>& fields) const {
  for (const auto& [shape, l] : locates_) {
    if (!l.map) continue;
    for (int f : l.fields) {
      if (fields[f]) return true;
    }
  }
  return false;
}

void TableCursor::mapInserted(std::int64_t at, const std::vector<std::string>& parts) {
  for (auto& [shape, l] : locates_) {
    if (l.map && !l.map->add(keyOf(l, parts), at)) {
      l.map.reset();
      l.byStatement = true;  // past the most keys a map holds
    }
  }
}

void TableCursor::mapUpdated(std::int64_t at, const std::vector<std::string>& before,
                             const std::vector<std::string>& after) {
  for (auto& [shape, l] : locates_) {
    if (!l.map) continue;
    const std::string was = keyOf(l, before);
    const std::string now = keyOf(l, after);
    if (was == now) continue;
    if (!l.map->add(now, at)) {
      l.map.reset();
      l.byStatement = true;
    } else if (!l.map->remove(was, at)) {
      dropMap(l);  // the record was its old key's first: the next search reads the records again
    }
  }
}

void TableCursor::dropMap(Locate& l) noexcept { l.map.reset(); }

void TableCursor::dropMaps() noexcept {
  for (auto& [shape, l] : locates_) dropMap(l);
}

void TableCursor::close() {
  if (!open_) return;
  open_ = false;
  struct Closer {
    TableCursor& c;
    ~Closer() {
      c.locks_.removeGroup(&c);
      if (c.groupOpen_) sqlite3_exec(c.db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);  // a failed commit
      c.locates_.clear();
      c.fetch_ = Statement();
      c.insert_ = Statement();
      c.previous_ = Statement();
      c.byPos_ = Statement();
      c.dataVersion_ = Statement();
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
