// The in-memory first-position map of locate() (see locate_map.h).
#include "store/fast/locate_map.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string_view>
#include <variant>

#include "common/parallel.h"
#include "store/fast/position_ranges.h"
#include "store/storage_class.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

// One tag byte per value, then its body: integers and reals as their 8
// bytes, texts and blobs as a length (LEB128, so a short key stays within a
// string's inline buffer) and their bytes. Keys of several fields are the
// encodings one after another; every body's length is known from its tag
// and length, so two different value lists never make the same key.
constexpr char kBlank = 'n';
constexpr char kInteger = 'i';
constexpr char kReal = 'r';
constexpr char kText = 't';
constexpr char kBlob = 'b';

void appendBytes(std::string& key, char tag, std::string_view bytes) {
  key += tag;
  std::size_t n = bytes.size();
  do {
    const auto low = static_cast<unsigned char>(n & 0x7f);
    n >>= 7;
    key += static_cast<char>(n ? (low | 0x80) : low);
  } while (n);
  key.append(bytes);
}

void appendInteger(std::string& key, std::int64_t i) {
  key += kInteger;
  char bytes[sizeof i];
  std::memcpy(bytes, &i, sizeof i);
  key.append(bytes, sizeof bytes);
}

// SQLite compares an integer and a real by their exact values, so a real
// that is a whole number within the integers' range is the same key as that
// integer (and -0.0 is 0). It never holds a NaN: one bound for a comparison
// is a NULL.
void appendNumber(std::string& key, double d) {
  if (std::isnan(d)) {
    key += kBlank;
    return;
  }
  constexpr double kTwo63 = 9223372036854775808.0;
  if (d == std::trunc(d) && d >= -kTwo63 && d < kTwo63) {
    appendInteger(key, static_cast<std::int64_t>(d));
    return;
  }
  key += kReal;
  char bytes[sizeof d];
  std::memcpy(bytes, &d, sizeof d);
  key.append(bytes, sizeof bytes);
}

}  // namespace

void appendColumnMatchKey(std::string& key, const Statement& stmt, int column) {
  switch (stmt.columnType(column)) {
    case SQLITE_NULL: key += kBlank; return;
    case SQLITE_INTEGER: appendInteger(key, stmt.columnInt(column)); return;
    case SQLITE_FLOAT: appendNumber(key, stmt.columnDouble(column)); return;
    case SQLITE_TEXT: appendBytes(key, kText, stmt.columnTextView(column)); return;
    default: {
      const void* blob = sqlite3_column_blob(stmt.raw(), column);
      const int n = sqlite3_column_bytes(stmt.raw(), column);
      appendBytes(key, kBlob, std::string_view(static_cast<const char*>(blob), n > 0 ? n : 0));
      return;
    }
  }
}

void appendValueMatchKey(std::string& key, const Value& stored) {
  // In the storage class it is bound in, so that it meets the column values
  // SQL's IS would find equal.
  struct Encoder {
    std::string& key;
    void addNull() { key += kBlank; }
    void addInteger(std::int64_t i) { appendInteger(key, i); }
    void addReal(double d) { appendNumber(key, d); }
    void addText(std::string_view s) { appendBytes(key, kText, s); }
  } encoder{key};
  addInStorageClass(encoder, stored);
}

struct LocateMap::Shared {
  std::atomic<std::size_t> keys{0};
  std::atomic<std::size_t> keyBytes{0};
};

bool LocateMap::read(Database& db, const std::vector<std::string>& columns, std::int64_t from, std::int64_t to,
                     Shared* shared) {
  const std::string pos = quoteIdentifier(kPosColumn);
  std::string sql = "SELECT " + pos;
  for (const std::string& c : columns) sql += ", " + quoteIdentifier(c);
  sql += " FROM " + std::string(kRecordsTable) + " WHERE " + pos + " BETWEEN ? AND ? ORDER BY " + pos;
  Statement scan = db.prepare(sql);
  scan.bindInt(1, from);
  scan.bindInt(2, to);
  std::string key;
  std::string previous;
  bool any = false;
  while (scan.step()) {
    key.clear();
    for (size_t i = 0; i < columns.size(); ++i) appendColumnMatchKey(key, scan, static_cast<int>(i) + 1);
    // A run of records of one key (a sorted table is made of them) is
    // entered once, by its first: the rest would find the key there.
    if (any && key == previous) continue;
    // In position order, the first record of a key is the one that puts it in.
    if (!enter(key, scan.columnInt(0), shared)) return false;
    previous.swap(key);
    any = true;
  }
  return true;
}

std::unique_ptr<LocateMap> LocateMap::build(Database& db, const std::vector<std::string>& columns, int ranges) {
  auto map = std::make_unique<LocateMap>();
  const PositionRange whole = parallel::splitSpan(0, 0, 1).front();
  const std::vector<PositionRange> cut = splitPositions(db, std::string(kRecordsTable), ranges);
  if (cut.size() == 1) return map->read(db, columns, whole.first, whole.last) ? std::move(map) : nullptr;

  const int count = static_cast<int>(cut.size());
  std::vector<LocateMap> maps(cut.size());
  std::vector<char> fits(cut.size(), 1);
  Shared shared;
  try {
    parallel::runJobs(count, [&](int i) {
      const auto at = static_cast<std::size_t>(i);
      Database own(db.path(), Database::Mode::ReadOnly);
      fits[at] = maps[at].read(own, columns, cut[at].first, cut[at].last, &shared);
    }, "locate map");
  } catch (...) {
    // A connection of a job may be refused where the cursor's own is not
    // (a log's shared-memory file this process may not open for reading):
    // the records are then read in one pass on `db`.
    return map->read(db, columns, whole.first, whole.last) ? std::move(map) : nullptr;
  }
  for (std::size_t i = 0; i < cut.size(); ++i) {
    if (!fits[i]) return nullptr;
    // Ranges in order: a key met in an earlier one keeps its position.
    if (i == 0) {
      map->first_ = std::move(maps[0].first_);
      map->keyBytes_ = maps[0].keyBytes_;
      continue;
    }
    for (const auto& [key, at] : maps[i].first_) {
      if (!map->enter(key, at)) return nullptr;
    }
    maps[i].first_.clear();
  }
  return map;
}

std::optional<std::int64_t> LocateMap::find(const std::string& key) const {
  const auto it = first_.find(key);
  if (it == first_.end()) return std::nullopt;
  return it->second;
}

bool LocateMap::enter(const std::string& key, std::int64_t pos, Shared* shared) {
  if (!first_.try_emplace(key, pos).second) return true;
  keyBytes_ += key.size();
  if (shared) {
    const std::size_t keys = shared->keys.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::size_t bytes = shared->keyBytes.fetch_add(key.size(), std::memory_order_relaxed) + key.size();
    if (keys > kRangesFactor * kMaxKeys || bytes > kRangesFactor * kMaxKeyBytes) return false;
  }
  return first_.size() <= kMaxKeys && keyBytes_ <= kMaxKeyBytes;
}

bool LocateMap::add(const std::string& key, std::int64_t pos) {
  const auto it = first_.find(key);
  if (it == first_.end()) return enter(key, pos);
  if (pos < it->second) it->second = pos;
  return true;
}

bool LocateMap::remove(const std::string& key, std::int64_t pos) {
  const auto it = first_.find(key);
  return it != first_.end() && it->second < pos;
}

}  // namespace dbhost::store
