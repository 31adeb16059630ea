// Filling a staged table directly (see direct_fill.h).
#include "query/ways/direct_fill.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dbhost/error.h"
#include "query/query_params.h"
#include "store/fast/position_ranges.h"
#include "store/fast/record_encoder.h"
#include "store/table_format.h"
#include "store/fast/table_tree_writer.h"

namespace dbhost::query {

namespace {

// The readers run at most this many ranges ahead of the writer: with ranges
// of kFillRangeBytes and kChunksAhead chunks each, the rows held in memory
// stay within some 32 MB however large the table. (A smaller table than
// kParallelFillBytes is read on the query's own connection, where starting
// readers costs more than it saves.)
constexpr std::size_t kRangesAhead = 16;
constexpr int kMaxRanges = 1 << 14;
constexpr int kReaders = 8;
// A reader hands its rows to the writer in chunks of about this size, and
// holds at most kChunksAhead of them for a range the writer is not at yet,
// so that a range holding more than its share of the records (positions
// crowded by insertions) waits rather than fills memory.
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
constexpr std::size_t kChunksAhead = 8;

enum class Storage { Text, Real, Integer };

Storage storageOf(const FieldType& type) {
  const std::string_view column = store::columnType(type);
  if (column == "REAL") return Storage::Real;
  if (column == "INTEGER") return Storage::Integer;
  return Storage::Text;
}

// Encodes the rows of the SELECT as records of the staged table.
class RowEncoder {
 public:
  explicit RowEncoder(const DirectFill& fill) : columnOf_(fill.schema->size(), 0) {
    for (std::size_t k = 0; k < fill.insert->insertFields.size(); ++k) {
      columnOf_[static_cast<std::size_t>(fill.insert->insertFields[k])] = static_cast<int>(k) + 1;
    }
    for (const Field& f : *fill.schema) storage_.push_back(storageOf(f.type));
  }

  // Appends the record of the current row of `stmt` to `out`. Returns false
  // when the INSERT would have to convert one of its values.
  bool encode(sqlite3_stmt* stmt, std::string& out) {
    record_.begin();
    for (std::size_t f = 0; f < columnOf_.size(); ++f) {
      if (columnOf_[f] == 0) {
        record_.addNull();
      } else if (!add(sqlite3_column_value(stmt, columnOf_[f]), storage_[f])) {
        return false;
      }
    }
    record_.appendTo(out);
    return true;
  }

 private:
  bool add(sqlite3_value* v, Storage storage) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_INTEGER && storage == Storage::Real) {
      // A REAL column keeps an integer as the real number it is.
      record_.addReal(static_cast<double>(sqlite3_value_int64(v)));
      return true;
    }
    const bool asItIs = type == SQLITE_NULL || (type == SQLITE_TEXT && storage == Storage::Text) ||
                        (type == SQLITE_INTEGER && storage == Storage::Integer) ||
                        (type == SQLITE_FLOAT && storage == Storage::Real);
    if (!asItIs) return false;
    record_.addValue(v);
    return true;
  }

  std::vector<int> columnOf_;  // per field, the SELECT's column (0: blank)
  std::vector<Storage> storage_;
  store::RecordEncoder record_;
};

store::Statement prepareSelect(store::Database& db, const DirectFill& fill) {
  store::Statement select = db.prepare(fill.insert->select);
  bindParams(select, *fill.insert);
  bindMemberSet(select, *fill.insert, fill.members);
  return select;
}

// The records written and the last position, with the checks that keep the
// file as the INSERT would make it.
class Appender {
 public:
  Appender(store::TableTreeWriter& writer, const DirectFill& fill) : writer_(writer), fill_(fill) {}

  // Appends a record at `position` (for ranked positions: the next one).
  // Returns false when the positions do not allow it.
  bool append(std::int64_t position, std::string_view record) {
    if (fill_.insert->rankedPositions) {
      const std::int64_t n = writer_.count() + 1;
      if (fill_.rankBase > 0 && n > (std::numeric_limits<std::int64_t>::max() - fill_.rankBase) / store::kPosStep) {
        return false;
      }
      position = fill_.rankBase + n * store::kPosStep;
    }
    if (writer_.count() > 0 && position <= last_) return false;
    writer_.append(position, record);
    last_ = position;
    return true;
  }

 private:
  store::TableTreeWriter& writer_;
  const DirectFill& fill_;
  std::int64_t last_ = 0;
};

// Reads every row on `db`. Returns false when a row cannot be written.
bool fillInOne(store::Database& db, const DirectFill& fill, Appender& appender) {
  store::Statement select = prepareSelect(db, fill);
  sqlite3_stmt* stmt = select.raw();
  RowEncoder encoder(fill);
  std::string record;
  while (select.step()) {
    if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER) return false;
    record.clear();
    if (!encoder.encode(stmt, record) || !appender.append(sqlite3_column_int64(stmt, 0), record)) return false;
  }
  return true;
}

// Reads the rows in ranges of positions on readers side by side, each range
// handed to the writer in chunks of [position, size, record]. Returns false
// when a row cannot be written or a reader failed.
bool fillInRanges(const DirectFill& fill, const std::vector<store::PositionRange>& ranges, Appender& appender) {
  struct Slot {
    std::vector<std::string> chunks;
    bool done = false;
  };
  std::vector<Slot> slots(ranges.size());
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t writing = 0;  // the range the writer is at
  bool failed = false;      // a reader could not read its rows
  std::atomic<std::size_t> nextRange{0};

  const auto fail = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    failed = true;
    changed.notify_all();
  };
  const auto read = [&] {
    try {
      RowReader reader = fill.openReader();
      store::Statement select = prepareSelect(reader.db, fill);
      sqlite3_stmt* stmt = select.raw();
      RowEncoder encoder(fill);
      while (true) {
        const std::size_t r = nextRange++;
        if (r >= ranges.size()) break;
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return failed || r < writing + kRangesAhead; });
          if (failed) return;
        }
        sqlite3_reset(stmt);  // keeps the statement's other parameters bound
        select.bindInt(fill.insert->rangeParam, ranges[r].first);
        select.bindInt(fill.insert->rangeParam + 1, ranges[r].last);
        std::string chunk;
        const auto hand = [&](bool done) {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return failed || r == writing || slots[r].chunks.size() < kChunksAhead; });
          if (!chunk.empty()) slots[r].chunks.push_back(std::move(chunk));
          chunk.clear();
          slots[r].done = done;
          changed.notify_all();
        };
        while (select.step()) {
          if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER) return fail();
          const std::int64_t position = sqlite3_column_int64(stmt, 0);
          const std::size_t at = chunk.size();
          chunk.resize(at + sizeof position + sizeof(std::uint32_t));
          std::memcpy(chunk.data() + at, &position, sizeof position);
          if (!encoder.encode(stmt, chunk)) return fail();
          const auto size = static_cast<std::uint32_t>(chunk.size() - at - sizeof position - sizeof(std::uint32_t));
          std::memcpy(chunk.data() + at + sizeof position, &size, sizeof size);
          if (chunk.size() >= kChunkBytes) hand(false);
        }
        hand(true);
      }
      select = store::Statement();
      if (reader.inOrder && !reader.inOrder()) fail();
    } catch (...) {
      fail();  // the statement itself will say what went wrong
    }
  };

  std::vector<std::thread> readers;
  const auto stopReaders = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (writing < ranges.size()) failed = true;
      changed.notify_all();
    }
    for (std::thread& t : readers) t.join();
    readers.clear();
  };
  try {
    const int count = std::min<int>(kReaders, static_cast<int>(ranges.size()));
    for (int i = 0; i < count; ++i) readers.emplace_back(read);
    for (std::size_t r = 0; r < ranges.size(); ++r) {
      while (true) {
        std::vector<std::string> chunks;
        bool done = false;
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return failed || !slots[r].chunks.empty() || slots[r].done; });
          if (failed) break;
          chunks.swap(slots[r].chunks);
          done = slots[r].done;
          changed.notify_all();  // the reader of this range may go on
        }
        bool appended = true;
        for (std::size_t c = 0; c < chunks.size() && appended; ++c) {
          const std::string& chunk = chunks[c];
          for (std::size_t at = 0; at < chunk.size() && appended;) {
            std::int64_t position;
            std::uint32_t size;
            std::memcpy(&position, chunk.data() + at, sizeof position);
            std::memcpy(&size, chunk.data() + at + sizeof position, sizeof size);
            at += sizeof position + sizeof size;
            appended = appender.append(position, std::string_view(chunk).substr(at, size));
            at += size;
          }
        }
        if (!appended) fail();
        if (done || !appended) break;
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (failed) break;
      writing = r + 1;
      changed.notify_all();
    }
  } catch (...) {
    stopReaders();
    throw;
  }
  stopReaders();
  return !failed;
}

}  // namespace

std::optional<std::int64_t> fillDirectly(store::Database& db, const DirectFill& fill,
                                         const std::function<bool()>& inOrder) {
  store::TableTreeWriter writer(fill.file, *fill.files);
  Appender appender(writer, fill);
  std::vector<store::PositionRange> ranges;
  if (fill.insert->rangeParam > 0 && fill.openReader) {
    const std::string& schema = fill.insert->rangeSchema;
    const std::int64_t bytes = db.queryInt("PRAGMA " + schema + ".page_count") *
                               db.queryInt("PRAGMA " + schema + ".page_size");
    if (bytes >= fill.parallelBytes) {
      const auto parts =
          static_cast<int>(std::clamp<std::int64_t>(bytes / std::max<std::int64_t>(fill.rangeBytes, 1), 1, kMaxRanges));
      ranges = store::splitPositions(db, schema + "." + store::quoteIdentifier(store::kRecordsTable), parts);
    }
  }
  const bool written = ranges.size() > 1 ? fillInRanges(fill, ranges, appender)
                                         : fillInOne(db, fill, appender) && (!inOrder || inOrder());
  if (!written) {
    writer.abandon();
    if (!writer.restored()) throw Error("cannot put " + fill.file.filename().string() + " back after a direct fill");
    return std::nullopt;
  }
  writer.finish();
  return writer.count();
}

}  // namespace dbhost::query
