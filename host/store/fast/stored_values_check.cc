// Every stored value of a table file against its field (checkStoredValues,
// which the plain store declares in table_format.h): the pass that stands before SQL reads a table
// from elsewhere, as a query does, where no value passes through
// columnValue on its way. A large file is read in ranges of positions side
// by side (host/common/parallel.h), each on a connection of its own; the
// first broken value in the table's order is the one reported.
#include <optional>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "dbhost/error.h"
#include "store/fast/position_ranges.h"
#include "store/table_format.h"
#include "store/table_objects.h"

namespace dbhost::store {

namespace {

struct Broken {
  std::int64_t pos = 0;
  size_t field = 0;
  std::string why;
};

// The first value of `range` that breaks its field, reading `records` on `db`.
std::optional<Broken> firstBroken(Database& db, const std::string& records, const Schema& schema,
                                  const PositionRange& range) {
  std::string columns = quoteIdentifier(kPosColumn);
  for (const Field& f : schema) columns += ", " + quoteIdentifier(f.name);
  Statement all = db.prepare("SELECT " + columns + " FROM " + records + " WHERE " + quoteIdentifier(kPosColumn) +
                             " BETWEEN ?1 AND ?2");
  all.bindInt(1, range.first);
  all.bindInt(2, range.last);
  while (all.step()) {
    for (size_t i = 0; i < schema.size(); ++i) {
      std::string why = brokenValue(all, static_cast<int>(i) + 1, schema[i].type);
      if (!why.empty()) return Broken{all.columnInt(0), i, std::move(why)};
    }
  }
  return std::nullopt;
}

}  // namespace

void checkStoredValues(Database& db, const Schema& schema, std::string_view tableName, std::string_view schemaName) {
  const std::string records = quoteIdentifier(schemaName) + "." + std::string(kRecordsTable);
  std::optional<Broken> broken;
  try {
    const std::int64_t bytes = db.fileBytes(schemaName);
    const int parts = parallel::rangesFor(bytes);
    const std::string file = sqlite3_db_filename(db.raw(), std::string(schemaName).c_str());
    if (parts <= 1 || file.empty()) {
      broken = firstBroken(db, records, schema, PositionRange{INT64_MIN, INT64_MAX});
    } else {
      const std::vector<PositionRange> ranges = splitPositions(db, records, parts);
      std::vector<std::optional<Broken>> found(ranges.size());
      parallel::runJobs(static_cast<int>(ranges.size()), [&](int i) {
        Database own(file, Database::Mode::ReadOnly);
        found[static_cast<size_t>(i)] = firstBroken(own, quoteIdentifier(kRecordsTable), schema, ranges[static_cast<size_t>(i)]);
      }, "value check");
      for (auto& f : found) {
        if (f) {
          broken = std::move(f);
          break;
        }
      }
    }
  } catch (const Error& e) {
    describeUnreadable(db, tableName, schemaName, e.what());
  }
  if (!broken) return;
  throw brokenValueError(tableName, recordNumber(db, broken->pos, schemaName),
                         BrokenValue(schema[broken->field], broken->why));
}

}  // namespace dbhost::store
