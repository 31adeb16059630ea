// The cursor's maps of first positions and their upkeep (see locate_maps.h).
#include "store/fast/locate_maps.h"

#include <algorithm>

#include "store/table_format.h"

namespace dbhost::store {

namespace {

// How many times the maps read the records for one set of fields: once,
// and once more after a change they could not follow. A set whose map is
// dropped again is searched plainly, through an index, from then on, so
// that changes between searches never cost a pass over the table each.
constexpr int kMapBuilds = 2;

const std::string& pos() {
  static const std::string quoted = quoteIdentifier(kPosColumn);
  return quoted;
}

// The size of the table file in bytes, as its pages count it.
std::int64_t fileBytes(Database& db) {
  Statement size = db.prepare("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
  return size.step() ? size.columnInt(0) : 0;
}

// Per field of `schema`, the key encoding of what the file holds in the
// record at `at` (all blank when there is none).
std::vector<std::string> fileParts(Database& db, const Schema& schema, std::int64_t at) {
  std::string sql = "SELECT " + pos();
  for (const Field& f : schema) sql += ", " + quoteIdentifier(f.name);
  Statement byPos = db.prepare(sql + " FROM " + std::string(kRecordsTable) + " WHERE " + pos() + " = ?");
  byPos.bindInt(1, at);
  std::vector<std::string> parts(schema.size());
  if (byPos.step()) {
    for (size_t i = 0; i < schema.size(); ++i) appendColumnMatchKey(parts[i], byPos, static_cast<int>(i) + 1);
  }
  return parts;
}

// The parts of a posted record: a field set by the post as it was bound,
// any other from `unchanged` (or blank for a new record).
std::vector<std::string> postedParts(const std::vector<bool>& set, const std::vector<Value>& values,
                                     const std::vector<std::string>* unchanged) {
  std::vector<std::string> parts(set.size());
  for (size_t i = 0; i < set.size(); ++i) {
    if (set[i]) {
      appendValueMatchKey(parts[i], values[i]);
    } else if (unchanged) {
      parts[i] = (*unchanged)[i];
    } else {
      appendValueMatchKey(parts[i], Value{});
    }
  }
  return parts;
}

}  // namespace

RecordSearch::Answer LocateMaps::find(SearchedFile& file, const std::vector<int>& fields,
                                      const std::vector<Value>& values) {
  std::string shape;
  for (int f : fields) shape += std::to_string(f) + ",";
  auto it = sets_.find(shape);
  if (it == sets_.end()) {
    Set& fresh = sets_[shape];
    fresh.fields = fields;
    if (fileBytes(file.db()) >= tuning_.parallelBytes) return firstOnLargeFile(file, fresh, values);
    return {};  // the plain search's one pass
  }
  Set& s = it->second;
  const Answer answer = byMap(file, s, values);
  if (answer.kind != Answer::Kind::Unknown || s.indexed) return answer;
  std::vector<int> indexed = fields;
  std::sort(indexed.begin(), indexed.end());
  indexed.erase(std::unique(indexed.begin(), indexed.end()), indexed.end());
  file.makeIndex(indexed);
  s.indexed = true;
  return answer;
}

RecordSearch::Answer LocateMaps::firstOnLargeFile(SearchedFile& file, Set& s, const std::vector<Value>& values) {
  Database& db = file.db();
  const Schema& schema = file.schema();
  const std::string records(kRecordsTable);
  // The position of the stretch's last record. A table of fewer records is
  // read whole by the plain search.
  Statement last = db.prepare("SELECT " + pos() + " FROM " + records + " ORDER BY " + pos() + " LIMIT 1 OFFSET ?");
  last.bindInt(1, tuning_.firstStretch - 1);
  if (!last.step()) return {};
  const std::int64_t upTo = last.columnInt(0);
  last = Statement();
  // A record in the stretch is the first in the table: every record ahead
  // of it is in the stretch too.
  std::string sql = "SELECT " + pos() + " FROM " + records + " WHERE ";
  for (int f : s.fields) sql += quoteIdentifier(schema[f].name) + " IS ? AND ";
  Statement stretch = db.prepare(sql + pos() + " <= ? ORDER BY " + pos() + " LIMIT 1");
  int param = 1;
  for (size_t i = 0; i < s.fields.size(); ++i) bindValue(stretch, param++, values[i], schema[s.fields[i]]);
  stretch.bindInt(param, upTo);
  if (stretch.step()) return {Answer::Kind::At, stretch.columnInt(0)};
  return byMap(file, s, values);
}

RecordSearch::Answer LocateMaps::byMap(SearchedFile& file, Set& s, const std::vector<Value>& values) {
  if (s.plain) return {};
  if (s.map && file.othersVersion() != s.mapVersion) s.map.reset();  // another connection changed the file
  if (!s.map && !buildMap(file, s)) return {};
  std::string key;
  for (const Value& v : values) appendValueMatchKey(key, v);
  const auto at = s.map->find(key);
  if (!at) return {Answer::Kind::None, 0};
  return {Answer::Kind::At, *at};
}

bool LocateMaps::buildMap(SearchedFile& file, Set& s) {
  if (s.mapBuilds >= kMapBuilds) {
    s.plain = true;
    return false;
  }
  ++s.mapBuilds;
  ++mapsRead_;
  const int ranges = fileBytes(file.db()) >= tuning_.parallelBytes ? parallel::poolThreads() : 1;
  // The threads' connections see only what is committed: the cursor's
  // open group is committed first.
  if (ranges > 1) file.commitPosts();
  // Read before the records: a change committed during the pass shows as
  // a new version at the next search, which then reads them again.
  const std::int64_t version = file.othersVersion();
  std::vector<std::string> columns;
  for (int f : s.fields) columns.push_back(file.schema()[f].name);
  s.map = LocateMap::build(file.db(), columns, ranges);
  if (!s.map) {
    s.plain = true;  // too many distinct keys to hold
    return false;
  }
  s.mapVersion = version;
  return true;
}

void LocateMaps::updating(SearchedFile& file, std::int64_t at, const std::vector<bool>& changing) {
  watching_ = std::any_of(sets_.begin(), sets_.end(), [&](const auto& entry) {
    const Set& s = entry.second;
    return s.map && std::any_of(s.fields.begin(), s.fields.end(), [&](int f) { return changing[f]; });
  });
  if (!watching_) return;
  // The maps follow the record's key from what the file holds, which may
  // be newer than what the cursor read.
  watchedPos_ = at;
  before_ = fileParts(file.db(), file.schema(), at);
}

void LocateMaps::posted(std::int64_t at, bool inserted, const std::vector<bool>& set,
                        const std::vector<Value>& values) {
  if (inserted) {
    watching_ = false;
    if (std::none_of(sets_.begin(), sets_.end(), [](const auto& entry) { return entry.second.map != nullptr; })) {
      return;
    }
    const std::vector<std::string> parts = postedParts(set, values, nullptr);
    for (auto& [shape, s] : sets_) {
      if (s.map && !s.map->add(keyOf(s, parts), at)) overflow(s);
    }
    return;
  }
  if (!watching_ || watchedPos_ != at) return;
  watching_ = false;
  const std::vector<std::string> after = postedParts(set, values, &before_);
  for (auto& [shape, s] : sets_) {
    if (!s.map) continue;
    const std::string was = keyOf(s, before_);
    const std::string now = keyOf(s, after);
    if (was == now) continue;
    if (!s.map->add(now, at)) {
      overflow(s);
    } else if (!s.map->remove(was, at)) {
      s.map.reset();  // the record was its old key's first: the next search reads the records again
    }
  }
}

void LocateMaps::renumbered() noexcept {
  watching_ = false;
  for (auto& [shape, s] : sets_) s.map.reset();
}

std::string LocateMaps::keyOf(const Set& s, const std::vector<std::string>& parts) {
  std::string key;
  for (int f : s.fields) key += parts[f];
  return key;
}

void LocateMaps::overflow(Set& s) noexcept {
  s.map.reset();
  s.plain = true;  // past the most keys a map holds
}

}  // namespace dbhost::store
