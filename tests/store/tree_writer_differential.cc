// The page writer against SQL inserts (see tree_writer_differential.h).
#include "tree_writer_differential.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "dbhost/error.h"
#include "store/fast/record_encoder.h"
#include "store/fast/table_tree_writer.h"
#include "store/sqlite_db.h"

namespace dbhost::store::testing {

namespace {

namespace fs = std::filesystem;

// Reads the input's bytes in turn; past its end every read is 0.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint64_t bytes(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | byte();
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Cell {
  int type = SQLITE_NULL;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text or blob
};

struct Table {
  std::uint32_t pageSize = 4096;
  int columns = 1;
  std::vector<std::int64_t> positions;
  std::vector<std::vector<Cell>> records;
};

// The edges of the record format that an encoder off by one at a limit
// gets wrong: the integers either side of each integer width's limits,
// the lengths of text and blob whose serial type just fits a varint of one
// and of two bytes and just does not, the positions either side of each
// varint length's limit (keys in cells), and record headers just short of
// and just past a header length of one byte. (Texts of a megabyte, whose
// serial type takes four bytes, come in rarely: one fills a table.)
struct Edges {
  std::vector<std::int64_t> integers;
  std::vector<std::size_t> lengths;
  std::vector<std::int64_t> positions;
  std::vector<std::size_t> headers{127, 129};  // 128 cannot occur: a 2-byte length makes 126 + 2
};

const Edges& edges() {
  static const Edges all = [] {
    Edges e;
    for (int bits : {8, 16, 24, 32, 48}) {
      const std::int64_t limit = std::int64_t{1} << (bits - 1);
      e.integers.insert(e.integers.end(), {limit - 1, limit, -limit, -limit - 1});
    }
    e.integers.insert(e.integers.end(),
                      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), -1, 2});
    // A text's serial type is 13 + 2n, a blob's 12 + 2n: at most 127 up to
    // n = 57, at most 16383 up to n = 8185, at most 2097151 up to 1048569.
    e.lengths = {0, 57, 58, 8185, 8186, 1048569, 1048570};
    for (int k = 1; k <= 8; ++k) {
      const std::int64_t limit = std::int64_t{1} << (7 * k);
      e.positions.insert(e.positions.end(), {limit - 1, limit});
    }
    return e;
  }();
  return all;
}

// The length of `value` as a varint, counted apart from the encoder's.
std::size_t varintBytes(std::uint64_t value) {
  std::size_t n = 1;
  for (; n < 9 && value >= (std::uint64_t{1} << (7 * n)); ++n) {
  }
  return n;
}

// An integer of each serial type's width: 0 and 1 (types 8, 9), 1, 2, 3,
// 4, 6 and 8 bytes, around the edges of each, or one of the edges itself.
std::int64_t integerOf(Bytes& in) {
  static constexpr int kWidths[] = {0, 1, 2, 3, 4, 6, 8};
  const std::uint8_t pick = in.byte();
  if (pick % 8 == 7) return edges().integers[in.byte() % edges().integers.size()];
  const int width = kWidths[pick % 7];
  if (width == 0) return pick & 0x80 ? 1 : 0;
  const std::uint64_t raw = in.bytes(width);
  const int bits = 8 * width;
  // Sign-extend from the width, so both signs and both edges occur.
  if (bits == 64) return static_cast<std::int64_t>(raw);
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  return static_cast<std::int64_t>((raw ^ sign) - sign);
}

double realOf(Bytes& in) {
  static constexpr double kSpecial[] = {0.0, -0.0, 1.0, 3.0, -2.5, 1e300, -1e-300,
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::denorm_min()};
  const std::uint8_t pick = in.byte();
  if (pick < 64) return kSpecial[pick % std::size(kSpecial)];
  const std::uint64_t bits = in.bytes(8);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Bytes of a length up to a few pages, so that payloads spill into one or
// more overflow pages, and lengths near a page's edges occur; at most
// `maxLength` of them.
std::string bytesOf(Bytes& in, std::uint32_t pageSize, std::size_t maxLength) {
  const std::uint8_t kind = in.byte();
  std::size_t length;
  switch (kind % 5) {
    case 0: length = kind / 5; break;                                              // short
    case 1: length = pageSize - 64 + (in.byte() % 128); break;                     // about a page
    case 2: length = static_cast<std::size_t>(in.bytes(2)) % (3 * pageSize + 1); break;  // anything to 3 pages
    case 3: length = static_cast<std::size_t>(pageSize) * (1 + in.byte() % 3) - 35 + in.byte() % 8; break;
    default: {
      // An edge; a length of a megabyte once in 256 draws.
      const std::uint8_t edge = in.byte();
      const std::size_t common = edges().lengths.size() - 2;
      length = edges().lengths[edge < 255 ? edge % common : common + in.byte() % 2];
      break;
    }
  }
  std::string out(std::min(length, maxLength), '\0');
  std::uint32_t x = in.byte() * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// The serial type of a cell (a NaN is stored as NULL).
std::uint64_t serialTypeOf(const Cell& c) {
  switch (c.type) {
    case SQLITE_TEXT: return 13 + 2 * std::uint64_t{c.bytes.size()};
    case SQLITE_BLOB: return 12 + 2 * std::uint64_t{c.bytes.size()};
    default: return 1;  // any other: a type of one byte
  }
}

// The length of the record header of `record`, its own varint included.
std::size_t headerLength(const std::vector<Cell>& record) {
  std::size_t types = 1;  // the position's column, stored as NULL
  for (const Cell& c : record) types += varintBytes(serialTypeOf(c));
  std::size_t header = types + 1;
  while (types + varintBytes(header) != header) header = types + varintBytes(header);
  return header;
}

// The edges of `edges()` that `value` is, by name, into `reached`.
template <typename T>
void noteEdge(std::set<std::string>& reached, const std::vector<T>& list, T value, const char* kind) {
  if (std::find(list.begin(), list.end(), value) != list.end()) reached.insert(kind + (" " + std::to_string(value)));
}

Table decode(const std::uint8_t* data, std::size_t size, std::set<std::string>& reached) {
  Bytes in(data, size);
  Table t;
  t.pageSize = 512u << (in.byte() % 8);  // 512 .. 65536
  // Up to eight columns, or one in 32 tables of 100 to 114 columns, whose
  // headers come near a length of 128; their texts and blobs are short.
  const std::uint8_t columns = in.byte();
  const bool wide = columns >= 248;
  t.columns = wide ? 100 + (columns - 248) * 2 : 1 + columns % 8;
  const std::size_t maxLength = wide ? 255 : std::numeric_limits<std::size_t>::max();
  // A first position of any sign and size (half of them), one of any
  // magnitude, so that keys start below each edge, or one at an edge.
  const std::uint64_t start = in.bytes(8);
  std::int64_t pos = static_cast<std::int64_t>(start);
  if (start % 4 == 0) {
    pos = edges().positions[(start >> 2) % edges().positions.size()];
  } else if (start % 4 == 1) {
    pos = static_cast<std::int64_t>((start >> 1) >> (start & 63));
  } else if (pos > std::numeric_limits<std::int64_t>::max() / 2) {
    pos /= 2;
  }
  // Enough for trees of three levels on small pages, little enough that
  // one input takes milliseconds.
  constexpr std::size_t kMaxRecords = 5000;
  constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
  std::size_t bytes = 0;
  while (!in.done() && t.records.size() < kMaxRecords && bytes < kMaxBytes) {
    // The first record at the first position, the others after gaps from 1
    // to very large, so keys of every varint length occur, or at the next
    // edge of a varint length.
    const std::uint8_t gap = t.records.empty() ? 0 : in.byte();
    std::uint64_t step = t.records.empty() ? 0 : 1 + gap;
    if (gap >= 200) {
      step = std::uint64_t{1} << std::min(gap - 200 + 8, 62);
    } else if (gap >= 192) {
      // The next edge of its side: even gaps a varint's largest value,
      // odd ones the smallest of the next length.
      const auto& edge = edges().positions;
      std::uint64_t to = 0;
      for (std::size_t e = gap % 2; e < edge.size() && !to; e += 2) {
        if (edge[e] > pos) to = static_cast<std::uint64_t>(edge[e] - pos);
      }
      step = to ? to : 1;
    }
    if (static_cast<__int128>(pos) + step > std::numeric_limits<std::int64_t>::max()) break;
    pos += static_cast<std::int64_t>(step);
    noteEdge(reached, edges().positions, pos, "position");
    std::vector<Cell> record(static_cast<std::size_t>(t.columns));
    for (Cell& c : record) {
      switch (in.byte() % 5) {
        case 0: c.type = SQLITE_NULL; break;
        case 1:
          c.type = SQLITE_INTEGER;
          c.integer = integerOf(in);
          noteEdge(reached, edges().integers, c.integer, "integer");
          break;
        case 2: c.type = SQLITE_FLOAT; c.real = realOf(in); break;
        case 3: c.type = SQLITE_TEXT; c.bytes = bytesOf(in, t.pageSize, maxLength); break;
        default: c.type = SQLITE_BLOB; c.bytes = bytesOf(in, t.pageSize, maxLength); break;
      }
      if (c.type == SQLITE_TEXT || c.type == SQLITE_BLOB) {
        noteEdge(reached, edges().lengths, c.bytes.size(), c.type == SQLITE_TEXT ? "text length" : "blob length");
      }
    }
    noteEdge(reached, edges().headers, headerLength(record), "header length");
    for (const Cell& c : record) bytes += c.bytes.size() + 9;
    t.positions.push_back(pos);
    t.records.push_back(std::move(record));
  }
  return t;
}

// A fresh table file as a staged table is: the records table keyed by
// "_pos", columns that keep any storage class as given.
void makeFile(const fs::path& file, const Table& t) {
  Database db(file, Database::Mode::Create);
  db.exec("PRAGMA page_size=" + std::to_string(t.pageSize));
  journalOff(db);
  std::string sql = "CREATE TABLE records(\"_pos\" INTEGER PRIMARY KEY";
  for (int c = 0; c < t.columns; ++c) sql += ", c" + std::to_string(c) + " ANY";
  db.exec(sql + ") STRICT");
}

void writeByPages(const fs::path& file, const Table& t) {
  TableTreeWriter writer(file);
  RecordEncoder encoder;
  std::string record;
  for (std::size_t r = 0; r < t.records.size(); ++r) {
    encoder.begin();
    for (const Cell& c : t.records[r]) {
      switch (c.type) {
        case SQLITE_NULL: encoder.addNull(); break;
        case SQLITE_INTEGER: encoder.addInteger(c.integer); break;
        // SQLite stores a NaN bound to a statement as NULL.
        case SQLITE_FLOAT: std::isnan(c.real) ? encoder.addNull() : encoder.addReal(c.real); break;
        case SQLITE_TEXT: encoder.addText(c.bytes); break;
        default: encoder.addBlob(c.bytes); break;
      }
    }
    record.clear();
    encoder.appendTo(record);
    writer.append(t.positions[r], record);
  }
  writer.finish();
}

void writeByInserts(const fs::path& file, const Table& t) {
  Database db(file, Database::Mode::ReadWrite);
  db.exec("PRAGMA synchronous=OFF");
  db.exec("BEGIN");
  std::string sql = "INSERT INTO records VALUES(?";
  for (int c = 0; c < t.columns; ++c) sql += ", ?";
  Statement insert = db.prepare(sql + ")");
  sqlite3_stmt* s = insert.raw();
  for (std::size_t r = 0; r < t.records.size(); ++r) {
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, t.positions[r]);
    for (int c = 0; c < t.columns; ++c) {
      const Cell& cell = t.records[r][static_cast<std::size_t>(c)];
      const int at = c + 2;
      switch (cell.type) {
        case SQLITE_NULL: sqlite3_bind_null(s, at); break;
        case SQLITE_INTEGER: sqlite3_bind_int64(s, at, cell.integer); break;
        case SQLITE_FLOAT: sqlite3_bind_double(s, at, cell.real); break;
        case SQLITE_TEXT:
          sqlite3_bind_text(s, at, cell.bytes.data(), static_cast<int>(cell.bytes.size()), SQLITE_STATIC);
          break;
        default: sqlite3_bind_blob(s, at, cell.bytes.data(), static_cast<int>(cell.bytes.size()), SQLITE_STATIC); break;
      }
    }
    if (sqlite3_step(s) != SQLITE_DONE) throw Error(std::string("insert: ") + sqlite3_errmsg(db.raw()));
  }
  db.exec("COMMIT");
}

std::string quickCheck(Database& db) {
  Statement check = db.prepare("PRAGMA quick_check");
  std::string verdict;
  while (check.step()) verdict += check.columnText(0) + ";";
  return verdict;
}

// One column value as SQLite returns it: its storage class and its bytes.
std::string readBack(sqlite3_stmt* s, int column) {
  const int type = sqlite3_column_type(s, column);
  std::string out(1, static_cast<char>('0' + type));
  if (type == SQLITE_INTEGER) {
    const std::int64_t v = sqlite3_column_int64(s, column);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (type == SQLITE_FLOAT) {
    const double v = sqlite3_column_double(s, column);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (type != SQLITE_NULL) {
    const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(s, column))
                                        : sqlite3_column_blob(s, column);
    out.append(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
  }
  return out;
}

}  // namespace

std::set<std::string> generatorEdges() {
  std::set<std::string> all;
  for (std::int64_t v : edges().integers) noteEdge(all, edges().integers, v, "integer");
  for (std::size_t v : edges().lengths) {
    noteEdge(all, edges().lengths, v, "text length");
    noteEdge(all, edges().lengths, v, "blob length");
  }
  for (std::int64_t v : edges().positions) noteEdge(all, edges().positions, v, "position");
  for (std::size_t v : edges().headers) noteEdge(all, edges().headers, v, "header length");
  return all;
}

DifferentialResult compareWriterWithInserts(const std::uint8_t* data, std::size_t size, const fs::path& dir) {
  DifferentialResult result;
  const Table t = decode(data, size, result.edges);
  result.records = static_cast<std::int64_t>(t.records.size());
  result.pageSize = t.pageSize;
  const fs::path pages = dir / "PAGES.DB";
  const fs::path inserts = dir / "INSERTS.DB";
  auto differ = [&](std::string what) {
    result.agree = false;
    result.difference = std::move(what);
    return result;
  };
  try {
    fs::remove_all(dir);
    fs::create_directories(dir);
    makeFile(pages, t);
    makeFile(inserts, t);
    writeByPages(pages, t);
    writeByInserts(inserts, t);
    Database a(pages, Database::Mode::ReadOnly);
    Database b(inserts, Database::Mode::ReadOnly);
    if (const std::string v = quickCheck(a); v != "ok;") return differ("the written file fails quick_check: " + v);
    if (const std::string v = quickCheck(b); v != "ok;") return differ("the inserted file fails quick_check: " + v);
    // Read by position order and, through the rowid, one record at a time.
    const std::string select = "SELECT * FROM records ORDER BY \"_pos\"";
    Statement sa = a.prepare(select);
    Statement sb = b.prepare(select);
    Statement byKey = a.prepare("SELECT * FROM records WHERE \"_pos\" = ?");
    std::int64_t row = 0;
    for (;; ++row) {
      const bool more = sa.step();
      if (more != sb.step()) return differ("the files hold different numbers of records, after " + std::to_string(row));
      if (!more) break;
      for (int c = 0; c <= t.columns; ++c) {
        if (readBack(sa.raw(), c) != readBack(sb.raw(), c)) {
          return differ("record " + std::to_string(row) + " column " + std::to_string(c) + " differs");
        }
      }
      byKey.reset();
      byKey.bindInt(1, sa.columnInt(0));
      if (!byKey.step() || readBack(byKey.raw(), t.columns) != readBack(sa.raw(), t.columns)) {
        return differ("record " + std::to_string(row) + " is not found by its position");
      }
    }
    if (row != result.records) return differ("the files hold " + std::to_string(row) + " records, not " +
                                             std::to_string(result.records));
  } catch (const std::exception& e) {
    return differ(std::string("a way failed: ") + e.what());
  }
  return result;
}

}  // namespace dbhost::store::testing
