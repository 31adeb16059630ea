#include "query/ways/group_counter.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/parallel.h"
#include "dbhost/error.h"
#include "query/query_params.h"
#include "store/fast/position_ranges.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

// A group's key: per group field, its SQLite storage class (one byte) and
// its value: an integer or a real as 8 bytes, a text as its 4-byte length and
// bytes, a blank as the class alone. Two records are in one group exactly
// when GROUP BY puts them in one: equal integers, equal reals, byte-equal
// texts, blanks with blanks. (A -0.0, equal to 0.0 but of other bytes, sends
// the query back to SQL.)
void appendKey(std::string& key, sqlite3_stmt* st, int column, int type) {
  key.push_back(static_cast<char>(type));
  switch (type) {
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = sqlite3_column_int64(st, column);
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case SQLITE_FLOAT: {
      const double v = sqlite3_column_double(st, column);
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      const auto n = static_cast<std::uint32_t>(sqlite3_column_bytes(st, column));
      key.append(reinterpret_cast<const char*>(&n), sizeof n);
      key.append(text, n);
      break;
    }
    default: break;  // SQLITE_NULL
  }
}

// One field of a key, read back.
struct KeyField {
  int type = SQLITE_NULL;
  sqlite3_int64 integer = 0;
  double real = 0;
  std::string_view text;
};

// Reads the field at `at` of `key` and moves `at` past it.
KeyField readField(std::string_view key, size_t& at) {
  KeyField f;
  f.type = static_cast<unsigned char>(key[at++]);
  switch (f.type) {
    case SQLITE_INTEGER:
      std::memcpy(&f.integer, key.data() + at, sizeof f.integer);
      at += sizeof f.integer;
      break;
    case SQLITE_FLOAT:
      std::memcpy(&f.real, key.data() + at, sizeof f.real);
      at += sizeof f.real;
      break;
    case SQLITE_TEXT: {
      std::uint32_t n = 0;
      std::memcpy(&n, key.data() + at, sizeof n);
      at += sizeof n;
      f.text = key.substr(at, n);
      at += n;
      break;
    }
    default: break;
  }
  return f;
}

// SQL's order of values of one field: blank first, then numbers, then text.
// A field holds values of one storage class beside blanks (countGroups makes
// sure), so numbers compare as integers or as reals, never mixed.
int rankOf(int type) { return type == SQLITE_NULL ? 0 : type == SQLITE_TEXT ? 2 : 1; }

int compareField(const KeyField& a, const KeyField& b) {
  if (rankOf(a.type) != rankOf(b.type)) return rankOf(a.type) < rankOf(b.type) ? -1 : 1;
  switch (a.type) {
    case SQLITE_INTEGER: return a.integer < b.integer ? -1 : a.integer > b.integer;
    case SQLITE_FLOAT: return a.real < b.real ? -1 : a.real > b.real;
    case SQLITE_TEXT: {
      // Byte order, a prefix first: text's BINARY collation.
      const int c = a.text.compare(b.text);
      return c < 0 ? -1 : c > 0;
    }
    default: return 0;
  }
}

// A group read back from its key, with its count.
struct Group {
  std::vector<KeyField> fields;
  std::int64_t count = 0;
};

bool groupLess(const Group& a, const Group& b) {
  for (size_t f = 0; f < a.fields.size(); ++f) {
    const int c = compareField(a.fields[f], b.fields[f]);
    if (c) return c < 0;
  }
  return false;
}

struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// True when every column of `scan` is a table column compared in byte order
// (a table file made elsewhere could declare another collation).
bool binaryCollation(store::Database& db, sqlite3_stmt* scan) {
  for (int c = 0; c < sqlite3_column_count(scan); ++c) {
    const char* schema = sqlite3_column_database_name(scan, c);
    const char* table = sqlite3_column_table_name(scan, c);
    const char* column = sqlite3_column_origin_name(scan, c);
    if (!schema || !table || !column) return false;
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db.raw(), schema, table, column, nullptr, &collation, nullptr, nullptr,
                                      nullptr) != SQLITE_OK ||
        !collation || sqlite3_stricmp(collation, "BINARY") != 0) {
      return false;
    }
  }
  return true;
}

// The counts of one scan, or of several merged.
class Tally {
 public:
  explicit Tally(size_t fields) : classes_(fields, SQLITE_NULL) {}

  // Counts the rows of `scan`. False, with the tally unusable, when the
  // groups pass `limit` or kMaxCountedGroupBytes, or a value could order
  // differently in SQL than here.
  bool count(store::Statement& scan, size_t limit) {
    sqlite3_stmt* st = scan.raw();
    const int fields = static_cast<int>(classes_.size());
    std::string key, lastKey;
    std::int64_t* lastCount = nullptr;  // the count of lastKey's group
    while (scan.step()) {
      key.clear();
      for (int c = 0; c < fields; ++c) {
        const int type = sqlite3_column_type(st, c);
        if (!admit(c, type)) return false;
        if (type == SQLITE_FLOAT) {
          const double v = sqlite3_column_double(st, c);
          if (v == 0 && std::signbit(v)) return false;
        }
        appendKey(key, st, c, type);
      }
      // Records of one group often follow each other (a table in order of
      // the field, a field of few values): they skip the lookup.
      if (lastCount && key == lastKey) {
        ++*lastCount;
        continue;
      }
      std::int64_t* entry = find(key, limit);
      if (!entry) return false;
      ++*entry;
      lastCount = entry;  // entries of an unordered_map stay where they are
      lastKey = key;
    }
    return true;
  }

  // Adds the counts of `other`. False as count() is.
  bool merge(Tally& other, size_t limit) {
    for (size_t c = 0; c < classes_.size(); ++c) {
      if (!admit(static_cast<int>(c), other.classes_[c])) return false;
    }
    for (const auto& [key, n] : other.groups_) {
      std::int64_t* entry = find(key, limit);
      if (!entry) return false;
      *entry += n;
    }
    other.groups_.clear();
    return true;
  }

  const std::unordered_map<std::string, std::int64_t, KeyHash, std::equal_to<>>& groups() const { return groups_; }

 private:
  // Notes the storage class of a value of field `c`: a field counted here
  // holds one class beside blanks, and never blobs.
  bool admit(int c, int type) {
    if (type == SQLITE_BLOB) return false;
    if (type == SQLITE_NULL) return true;
    int& seen = classes_[static_cast<size_t>(c)];
    if (seen == SQLITE_NULL) seen = type;
    return seen == type;
  }

  // The count of `key`'s group, made at 0 when new; null past the limits.
  std::int64_t* find(const std::string& key, size_t limit) {
    auto it = groups_.find(std::string_view(key));
    if (it == groups_.end()) {
      if (groups_.size() >= limit || keyBytes_ + key.size() > kMaxCountedGroupBytes) return nullptr;
      keyBytes_ += key.size();
      it = groups_.emplace(key, 0).first;
    }
    return &it->second;
  }

  std::vector<int> classes_;
  std::unordered_map<std::string, std::int64_t, KeyHash, std::equal_to<>> groups_;
  std::size_t keyBytes_ = 0;
};

// The counts of `sql`'s scan read in `parts` stretches of positions side by
// side, each on a connection of its own; false as Tally::count is.
bool countInStretches(store::Database& db, const WaySql& sql, const WayTuning& tuning,
                      const std::function<store::Database()>& connect,
                      int parts, size_t fields, Tally& total) {
  // Positions are spread evenly over their range when a table is written in
  // order, so that even stretches of positions hold about as many records.
  const std::vector<store::PositionRange> ranges = store::splitPositions(
      db, sql.groupScan.hints.range.schema + "." + store::quoteIdentifier(store::kRecordsTable), parts);
  parts = static_cast<int>(ranges.size());
  const int first = sql.groupScan.hints.range.firstParam;
  std::vector<Tally> tallies(static_cast<size_t>(parts), Tally(fields));
  std::vector<char> fits(static_cast<size_t>(parts), 1);
  parallel::runJobs(parts, [&](int i) {
    const auto at = static_cast<size_t>(i);
    store::Database own = connect();
    store::Statement scan = own.prepare(sql.groupScan.sql);
    bindParams(scan, sql.groupScan);
    scan.bindInt(first, ranges[at].first);
    scan.bindInt(first + 1, ranges[at].last);
    fits[at] = tallies[at].count(scan, tuning.groupLimit);
  }, "group count");
  for (size_t i = 0; i < tallies.size(); ++i) {
    if (!fits[i] || !total.merge(tallies[i], tuning.groupLimit)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> countGroups(store::Database& db, const WaySql& sql, const WayTuning& tuning,
                                        const std::function<store::Database()>& connect) {
  store::Statement scan = db.prepare(sql.groupScan.sql);
  bindParams(scan, sql.groupScan);
  if (!binaryCollation(db, scan.raw())) return std::nullopt;
  const int fields = sqlite3_column_count(scan.raw());
  Tally tally(static_cast<size_t>(fields));
  const std::string& schema = sql.groupScan.hints.range.schema;
  const bool large =
      sql.groupScan.hints.range.firstParam > 0 && connect && db.fileBytes(schema) >= tuning.splitBytes;
  if (large) {
    scan = store::Statement();
    if (!countInStretches(db, sql, tuning, connect, parallel::poolThreads(), static_cast<size_t>(fields), tally)) return std::nullopt;
  } else {
    if (!tally.count(scan, tuning.groupLimit)) return std::nullopt;
    scan = store::Statement();
  }
  const auto& groups = tally.groups();

  std::vector<Group> ordered;
  ordered.reserve(groups.size());
  for (const auto& [k, count] : groups) {
    Group g;
    size_t at = 0;
    for (int f = 0; f < fields; ++f) g.fields.push_back(readField(k, at));
    g.count = count;
    ordered.push_back(std::move(g));
  }
  std::sort(ordered.begin(), ordered.end(), groupLess);

  store::Statement row = db.prepare(sql.groupRow);
  std::int64_t rank = 0;
  for (const Group& g : ordered) {
    const std::vector<KeyField>& values = g.fields;
    row.bindInt(1, ++rank * store::kPosStep);
    for (size_t i = 0; i < sql.groupColumns.size(); ++i) {
      const int index = static_cast<int>(i) + 2;
      const int c = sql.groupColumns[i];
      // The count as count(*) gives it: an integer, which the answer field
      // stores as its type does (a number as a real).
      if (c < 0) {
        row.bindInt(index, g.count);
        continue;
      }
      const KeyField& v = values[static_cast<size_t>(c)];
      switch (v.type) {
        case SQLITE_INTEGER: row.bindInt(index, v.integer); break;
        case SQLITE_FLOAT: row.bindDouble(index, v.real); break;
        case SQLITE_TEXT: row.bindText(index, v.text); break;
        default: row.bindNull(index); break;
      }
    }
    row.run();
    row.reset();
  }
  return rank;
}

}  // namespace dbhost::query
