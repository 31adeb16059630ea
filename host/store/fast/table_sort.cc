// Sorting a table file (see table_sort.h).
#include "store/fast/table_sort.h"

#include "common/parallel.h"
#include "dbhost/error.h"
#include "store/fast/position_ranges.h"
#include "store/fast/record_encoder.h"
#include "store/fast/sort_key.h"
#include "store/fast/table_tree_writer.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

struct SortField {
  int column;  // in the reading statement
  FieldType type;
  std::string name;
};

// Reads the records of `file` whose positions lie in `range`, in their
// order, into input range `index` of `sorter`.
void readRecords(const fs::path& file, const Schema& schema, const std::vector<SortField>& keys, PositionRange range,
                 RecordSorter& sorter, int index) {
  Database db(file, Database::Mode::ReadOnly);
  const std::string pos = quoteIdentifier(kPosColumn);
  std::string sql = "SELECT " + pos;
  for (const Field& f : schema) sql += ", " + quoteIdentifier(f.name);
  sql += " FROM " + std::string(kRecordsTable) + " WHERE " + pos + " BETWEEN ? AND ? ORDER BY " + pos;
  Statement select = db.prepare(sql);
  select.bindInt(1, range.first);
  select.bindInt(2, range.last);
  sqlite3_stmt* stmt = select.raw();
  const int columns = static_cast<int>(schema.size());
  std::string key;
  std::string payload;
  RecordEncoder record;
  while (select.step()) {
    key.clear();
    payload.clear();
    for (const SortField& k : keys) {
      if (!appendColumnSortKey(key, stmt, k.column, k.type)) {
        throw Error("field " + k.name + " holds a value that is not of its type " + k.type.notation());
      }
    }
    appendPositionKey(key, sqlite3_column_int64(stmt, 0));
    // The payload is the record as its new file stores it.
    record.begin();
    for (int c = 1; c <= columns; ++c) record.addColumn(stmt, c);
    record.appendTo(payload);
    sorter.add(index, key, payload);
  }
  sorter.finishRange(index);
}

// Fills `sorter` from `file`, one job per range: reading and encoding the
// records is most of a sort's work before the copy. The ranges share the
// sorter's one memory budget, so more of them only mean smaller runs.
void readAll(const fs::path& file, const Schema& schema, const std::vector<SortField>& keys,
             const std::vector<PositionRange>& ranges, RecordSorter& sorter) {
  parallel::runJobs(static_cast<int>(ranges.size()), [&](int i) {
    readRecords(file, schema, keys, ranges[static_cast<std::size_t>(i)], sorter, i);
  }, "table sort");
}

// Writes the sorted records into the staged table's pages, numbered
// rank * kPosStep as they come. A key that does not rise over the one before
// (keys hold the old position, so none are equal) means the records did not
// come out in order: the copy fails rather than write a wrong order.
void writeRecords(const StagedTable& staged, RecordSorter& sorter) {
  TableTreeWriter writer(staged.path(), staged.files());
  std::string_view key;
  std::string_view payload;
  std::string previous;
  std::int64_t rank = 0;
  while (sorter.next(key, payload)) {
    if (rank > 0 && std::string_view(previous) >= key) throw Error("the records did not come out of the sort in order");
    if (rank >= INT64_MAX / kPosStep) throw Error("too many records to give each its position");
    previous.assign(key.data(), key.size());
    ++rank;
    writer.append(rank * kPosStep, payload);
  }
  if (rank != sorter.count()) {
    throw Error("the sort gave back " + std::to_string(rank) + " of " + std::to_string(sorter.count()) + " records");
  }
  writer.finish();
}

}  // namespace

void sortTable(const fs::path& file, const Schema& schema, const std::vector<std::string>& fields,
               const RecordSorter::Options& options, ReplacedFiles* disposal, file::FileSystem& files) {
  const std::string name = file.filename().string();
  try {
    if (fields.empty()) throw Error("no field to sort on");
    std::vector<SortField> keys;
    for (const std::string& f : fields) {
      const int index = findField(schema, f);
      if (index < 0) throw Error("the table has no field " + f);
      keys.push_back({index + 1, schema[static_cast<size_t>(index)].type, schema[static_cast<size_t>(index)].name});
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    const int readers = options.ranges > 1 ? options.ranges : ec ? 1 : parallel::rangesFor(static_cast<std::int64_t>(size));
    // The readers' ranges of positions: positions are spread evenly by every
    // sort and nearly so after insertions.
    std::vector<PositionRange> ranges;
    {
      Database db(file, Database::Mode::ReadOnly);
      ranges = splitPositions(db, std::string(kRecordsTable), readers);
    }
    RecordSorter::Options sorting = options;
    sorting.ranges = static_cast<int>(ranges.size());
    RecordSorter sorter(sorting, files);
    readAll(file, schema, keys, ranges, sorter);
    sorter.finish();
    // A table split over several readers is large: its file's disk writes
    // start while it is written.
    StagedTable staged(file, schema, readers > 1 ? StagedTable::Writer::EarlyWriteback : StagedTable::Writer::Plain,
                       files);
    writeRecords(staged, sorter);
    staged.commit(disposal);
  } catch (const Error& e) {
    throw Error("sort " + name + ": " + e.what());
  }
}

}  // namespace dbhost::store
