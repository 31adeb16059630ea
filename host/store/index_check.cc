// An index's entries against its records (see index_check.h).
#include "store/index_check.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>

#include "store/table_format.h"

namespace dbhost::store {

namespace {

// SipHash-1-3 of `bytes` under a 128-bit key: a keyed hash that a file
// cannot be made to collide without knowing the key.
class KeyedHash {
 public:
  KeyedHash(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL), v1_(k1 ^ 0x646f72616e646f6dULL), v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * (length_ % 8));
      if (++length_ % 8 == 0) {
        compress(tail_);
        tail_ = 0;
      }
    }
  }

  std::uint64_t finish() {
    compress(tail_ | (static_cast<std::uint64_t>(length_) << 56));
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t length_ = 0;
};

struct HashKey {
  std::uint64_t k0, k1;
};

// Drawn once per process; never changed after.
const HashKey& hashKey() {
  static const HashKey key = [] {
    std::random_device random;
    auto draw = [&] { return (static_cast<std::uint64_t>(random()) << 32) ^ random(); };
    return HashKey{draw(), draw()};
  }();
  return key;
}

// One value of an entry, as SQLite compares it: blank, a number (an integral
// REAL equal to an INTEGER), text or a blob, each with its bytes.
struct EntryValue {
  int kind = 0;  // 0 blank, 1 number, 2 text, 3 blob (SQLite's order)
  bool integral = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;
};

void readValue(const Statement& stmt, int column, EntryValue& v) {
  sqlite3_stmt* raw = stmt.raw();
  v.integral = false;
  switch (sqlite3_column_type(raw, column)) {
    case SQLITE_NULL: v.kind = 0; return;
    case SQLITE_INTEGER:
      v.kind = 1;
      v.integral = true;
      v.integer = sqlite3_column_int64(raw, column);
      return;
    case SQLITE_FLOAT: {
      v.kind = 1;
      v.real = sqlite3_column_double(raw, column);
      v.integral = v.real >= -9.2e18 && v.real <= 9.2e18 && static_cast<double>(static_cast<std::int64_t>(v.real)) == v.real;
      if (v.integral) v.integer = static_cast<std::int64_t>(v.real);
      return;
    }
    default: {
      const bool text = sqlite3_column_type(raw, column) == SQLITE_TEXT;
      v.kind = text ? 2 : 3;
      const void* data = text ? static_cast<const void*>(sqlite3_column_text(raw, column)) : sqlite3_column_blob(raw, column);
      v.bytes.assign(static_cast<const char*>(data ? data : ""), static_cast<std::size_t>(sqlite3_column_bytes(raw, column)));
      return;
    }
  }
}

void hashValue(KeyedHash& h, const EntryValue& v) {
  const unsigned char kind = static_cast<unsigned char>(v.kind * 2 + (v.integral ? 1 : 0));
  h.add(&kind, 1);
  if (v.kind == 1) {
    if (v.integral) h.add(&v.integer, sizeof v.integer);
    else h.add(&v.real, sizeof v.real);
  } else if (v.kind >= 2) {
    const std::uint64_t size = v.bytes.size();
    h.add(&size, sizeof size);
    h.add(v.bytes.data(), v.bytes.size());
  }
}

// <0, 0, >0 as SQLite orders `a` and `b` with the BINARY collation.
int compare(const EntryValue& a, const EntryValue& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  if (a.kind == 0) return 0;
  if (a.kind == 1) {
    if (a.integral && b.integral) return a.integer < b.integer ? -1 : a.integer > b.integer;
    const long double x = a.integral ? static_cast<long double>(a.integer) : a.real;
    const long double y = b.integral ? static_cast<long double>(b.integer) : b.real;
    return x < y ? -1 : x > y;
  }
  const int c = std::memcmp(a.bytes.data(), b.bytes.data(), std::min(a.bytes.size(), b.bytes.size()));
  if (c != 0) return c;
  return a.bytes.size() < b.bytes.size() ? -1 : a.bytes.size() > b.bytes.size();
}

struct Digest {
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  bool ordered = true;
  bool operator==(const Digest& o) const { return sum == o.sum && count == o.count; }
};

// Reads the rows of `sql` (the columns, then the position) into a digest;
// with `checkOrder`, also whether they come in strictly ascending order.
Digest digestOf(Database& db, const std::string& sql, std::size_t columns, bool checkOrder) {
  Statement stmt = db.prepare(sql);
  Digest digest;
  std::vector<EntryValue> row(columns + 1), previous(columns + 1);
  while (stmt.step()) {
    KeyedHash h(hashKey().k0, hashKey().k1);
    for (std::size_t c = 0; c <= columns; ++c) {
      readValue(stmt, static_cast<int>(c), row[c]);
      hashValue(h, row[c]);
    }
    if (checkOrder && digest.count > 0) {
      int order = 0;
      for (std::size_t c = 0; c <= columns && order == 0; ++c) order = compare(previous[c], row[c]);
      if (order >= 0) digest.ordered = false;
    }
    digest.sum += h.finish();
    ++digest.count;
    if (checkOrder) std::swap(row, previous);
  }
  return digest;
}

}  // namespace

bool indexHoldsItsRecords(Database& db, std::string_view schemaName, const std::string& indexName,
                          const std::vector<std::string>& columns) {
  std::string list;
  for (const std::string& c : columns) list += quoteIdentifier(c) + ", ";
  list += quoteIdentifier(kPosColumn);
  const std::string from = " FROM " + quoteIdentifier(schemaName) + "." + std::string(kRecordsTable);
  // A covering index is read alone, in its order; NOT INDEXED reads the
  // records alone.
  const Digest entries =
      digestOf(db, "SELECT " + list + from + " INDEXED BY " + quoteIdentifier(indexName) + " ORDER BY " + list,
               columns.size(), /*checkOrder=*/true);
  if (!entries.ordered) return false;
  return entries == digestOf(db, "SELECT " + list + from + " NOT INDEXED", columns.size(), /*checkOrder=*/false);
}

}  // namespace dbhost::store
