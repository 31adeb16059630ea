// Filling a staged table directly (see direct_fill.h).
#include "query/ways/direct_fill.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/parallel.h"
#include "common/range_handoff.h"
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
// stay within some 32 MB however large the table. (A table too small to
// split is read on the query's own connection, where starting readers
// costs more than it saves.)
constexpr std::size_t kRangesAhead = 16;
constexpr int kMaxRanges = 1 << 14;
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
    for (std::size_t k = 0; k < fill.insert->hints.fill.insertFields.size(); ++k) {
      columnOf_[static_cast<std::size_t>(fill.insert->hints.fill.insertFields[k])] = static_cast<int>(k) + 1;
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
  store::Statement select = db.prepare(std::string_view(fill.insert->sql).substr(fill.insert->hints.fill.selectAt));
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
    if (fill_.insert->hints.fill.rankedPositions) {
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

// Reads the rows in ranges of positions on readers beside this thread (each
// reader a job that takes the next range not taken until none is left, on a
// connection of its own), each range handed to the writer, this thread, in
// chunks of [position, size, record]. Returns false when a row cannot be
// written or a reader failed.
bool fillInRanges(const DirectFill& fill, const std::vector<store::PositionRange>& ranges, Appender& appender) {
  parallel::RangeHandoff handoff(ranges.size(), kRangesAhead, kChunksAhead);
  std::atomic<std::size_t> nextRange{0};

  const auto read = [&](int) {
    try {
      std::size_t r = nextRange++;
      if (r >= ranges.size()) return;  // the readers before took every range
      RowReader reader = fill.openReader();
      store::Statement select = prepareSelect(reader.db, fill);
      sqlite3_stmt* stmt = select.raw();
      RowEncoder encoder(fill);
      for (; r < ranges.size(); r = nextRange++) {
        if (!handoff.waitToRead(r)) return;
        sqlite3_reset(stmt);  // keeps the statement's other parameters bound
        select.bindInt(fill.insert->hints.range.firstParam, ranges[r].first);
        select.bindInt(fill.insert->hints.range.firstParam + 1, ranges[r].last);
        std::string chunk;
        while (select.step()) {
          if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER) return handoff.fail();
          const std::int64_t position = sqlite3_column_int64(stmt, 0);
          const std::size_t at = chunk.size();
          chunk.resize(at + sizeof position + sizeof(std::uint32_t));
          std::memcpy(chunk.data() + at, &position, sizeof position);
          if (!encoder.encode(stmt, chunk)) return handoff.fail();
          const auto size = static_cast<std::uint32_t>(chunk.size() - at - sizeof position - sizeof(std::uint32_t));
          std::memcpy(chunk.data() + at + sizeof position, &size, sizeof size);
          if (chunk.size() >= kChunkBytes) handoff.hand(r, std::exchange(chunk, {}), false);
        }
        handoff.hand(r, std::move(chunk), true);
      }
      select = store::Statement();
      if (reader.inOrder && !reader.inOrder()) handoff.fail();
    } catch (...) {
      handoff.fail();  // the statement itself will say what went wrong
    }
  };

  // Readers take ranges in order, so the range the writer waits for is
  // always held by a reader that runs: any number of them finishes.
  const int readers = std::clamp<int>(fill.readers, 1, static_cast<int>(ranges.size()));
  parallel::BackgroundJobs jobs(readers, read, "direct fill");
  bool ok = true;
  try {
    for (std::size_t r = 0; r < ranges.size() && ok; ++r) {
      for (bool done = false; ok && !done;) {
        std::vector<std::string> chunks;
        if (!handoff.take(r, chunks, done)) {
          ok = false;
          break;
        }
        for (std::size_t c = 0; c < chunks.size() && ok; ++c) {
          const std::string& chunk = chunks[c];
          for (std::size_t at = 0; at < chunk.size() && ok;) {
            std::int64_t position;
            std::uint32_t size;
            std::memcpy(&position, chunk.data() + at, sizeof position);
            std::memcpy(&size, chunk.data() + at + sizeof position, sizeof size);
            at += sizeof position + sizeof size;
            ok = appender.append(position, std::string_view(chunk).substr(at, size));
            at += size;
          }
        }
        if (!ok) handoff.fail();
      }
      if (ok) ok = handoff.written(r);
    }
  } catch (...) {
    handoff.stop();
    throw;  // the jobs are joined as they go out of scope
  }
  handoff.stop();
  jobs.wait();
  // A reader may fail after its last range is written (rows out of order).
  return ok && !handoff.failed();
}

}  // namespace

std::optional<std::int64_t> fillDirectly(store::Database& db, const DirectFill& fill,
                                         const std::function<bool()>& inOrder) {
  store::TableTreeWriter writer(fill.file, *fill.files);
  Appender appender(writer, fill);
  std::vector<store::PositionRange> ranges;
  if (fill.insert->hints.range.firstParam > 0 && fill.openReader) {
    const std::string& schema = fill.insert->hints.range.schema;
    const std::int64_t bytes = db.queryInt("PRAGMA " + schema + ".page_count") *
                               db.queryInt("PRAGMA " + schema + ".page_size");
    if (bytes >= fill.splitBytes) {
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
