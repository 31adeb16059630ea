// The record cursor's searches: locate through a statement, or through the
// map of each key's first position and its upkeep as records are posted
// (see table_cursor.h).
#include "store/table_cursor.h"

#include <algorithm>
#include <cassert>

#include "common/parallel.h"
#include "dbhost/error.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

// How many times one cursor reads the records for the map of one set of
// fields: once, and once more after a change it could not follow. A set
// whose map is dropped again is searched through an index from then on, so
// that changes between searches never cost a pass over the table each.
constexpr int kMapBuilds = 2;

}  // namespace

void TableCursor::ensureIndex(const std::vector<int>& fields) {
  if (!writable_) return;
  std::vector<std::string> names;
  for (int f : fields) names.push_back(schema_[f].name);
  // Every open group, this cursor's own too, is committed first: a failed
  // index build (which may roll its transaction back) takes no posted
  // record with it.
  commitGroups_.commitAll();
  try {
    locks_.forWrite(dir_);
    if (walMode_) {
      checkpointer_.reset();  // its connection would keep the file in the log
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
    // The structure check accepts exactly this index (table_objects.h).
    db_.exec(hostIndexSql(names, /*ifNotExists=*/true));
    db_.exec("PRAGMA cache_size=" + std::to_string(kSearchCacheKib));
  } catch (const Error&) {
    sqlite3_exec(db_.raw(), ("PRAGMA cache_size=" + std::to_string(kSearchCacheKib)).c_str(), nullptr, nullptr,
                 nullptr);
    // A table this command may not change now is searched without an index:
    // slower, the same result.
  }
}

std::string TableCursor::locateSql(const std::vector<int>& fields, bool bounded) const {
  std::string sql = "SELECT " + selectList() + " FROM " + std::string(kRecordsTable) + " WHERE ";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) sql += " AND ";
    // IS matches a blank (NULL) value too, and seeks an index as = does:
    // one statement serves values and blanks alike.
    sql += quoteIdentifier(schema_[fields[i]].name) + " IS ?";
  }
  if (bounded) sql += " AND " + pos() + " <= ?";
  return sql + " ORDER BY " + pos() + " LIMIT 1";
}

bool TableCursor::locate(const std::vector<FieldValue>& conditions) {
  requireWhole("locate");
  if (conditions.empty()) throw Error("locate on " + name_ + ": no field to search on");
  postPending();
  commitGroups_.commitOn(file_, this);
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
  bool found = false;
  if (it == locates_.end()) {
    // The first search on a set of fields scans the records in order and
    // stops at the first match: a single search never reads more. On a large
    // file only a first stretch is scanned so; past it the map answers.
    Locate l;
    l.fields = fields;
    l.stmt = db_.prepare(locateSql(fields));
    Locate& fresh = locates_.emplace(shape, std::move(l)).first->second;
    if (fileBytes() >= tuning_.parallelBytes && locateFirstOnLargeFile(fresh, values, found)) return found;
    return locateByStatement(fresh, values);
  }
  Locate& l = it->second;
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
  return locateBy(l.stmt, l.fields, values);
}

bool TableCursor::locateBy(Statement& stmt, const std::vector<int>& fields, const std::vector<Value>& values,
                           const std::int64_t* upTo) {
  stmt.reset();
  int param = 1;
  for (size_t i = 0; i < fields.size(); ++i) bindValue(stmt, param++, values[i], schema_[fields[i]]);
  if (upTo) stmt.bindInt(param, *upTo);
  const bool found = stmt.step();
  if (found) {
    current_ = readRow(stmt);
    onRecord_ = true;
    ahead_.clear();
  }
  stmt.reset();
  return found;
}

bool TableCursor::locateFirstOnLargeFile(Locate& l, const std::vector<Value>& values, bool& found) {
  const std::string records(kRecordsTable);
  // The position of the stretch's last record. A table of fewer records is
  // read whole by one scan.
  Statement last = db_.prepare("SELECT " + pos() + " FROM " + records + " ORDER BY " + pos() + " LIMIT 1 OFFSET ?");
  last.bindInt(1, tuning_.firstStretch - 1);
  if (!last.step()) {
    found = locateByStatement(l, values);
    return true;
  }
  const std::int64_t upTo = last.columnInt(0);
  last = Statement();
  // A record in the stretch is the first in the table: every record ahead
  // of it is in the stretch too.
  Statement stretch = db_.prepare(locateSql(l.fields, true));
  if (locateBy(stretch, l.fields, values, &upTo)) {
    found = true;
    return true;
  }
  return locateByMap(l, values, found);
}

std::int64_t TableCursor::fileBytes() {
  Statement size = db_.prepare("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
  return size.step() ? size.columnInt(0) : 0;
}

bool TableCursor::buildMap(Locate& l) {
  if (l.mapBuilds >= kMapBuilds) {
    l.byStatement = true;
    return false;
  }
  ++l.mapBuilds;
  ++mapsRead_;
  // Read before the records: a change committed during the pass shows as
  // a new version at the next search, which then reads them again.
  const int ranges = fileBytes() >= tuning_.parallelBytes ? parallel::poolThreads() : 1;
  // The threads' connections see only what is committed: this cursor's
  // open group is committed first.
  if (ranges > 1) commitGroup();
  const std::int64_t version = dataVersion();
  std::vector<std::string> columns;
  for (int f : l.fields) columns.push_back(schema_[f].name);
  l.map = LocateMap::build(db_, columns, ranges);
  if (!l.map) {
    l.byStatement = true;  // too many distinct keys to hold
    return false;
  }
  l.mapVersion = version;
  return true;
}

bool TableCursor::locateByMap(Locate& l, const std::vector<Value>& values, bool& found) {
  if (l.byStatement) return false;
  if (l.map && dataVersion() != l.mapVersion) dropMap(l);  // another connection changed the file
  if (!l.map && !buildMap(l)) return false;
  std::string key;
  for (const Value& v : values) appendValueMatchKey(key, v);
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
    for (size_t i = 0; i < schema_.size(); ++i) appendColumnMatchKey(parts[i], byPos_, static_cast<int>(i) + 1);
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
      appendValueMatchKey(parts[i], edited_[i]);
    } else if (unchanged) {
      parts[i] = (*unchanged)[i];
    } else {
      appendValueMatchKey(parts[i], Value{});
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

}  // namespace dbhost::store
