// Ranges of positions for parallel reads (see position_ranges.h).
#include "store/fast/position_ranges.h"

#include "store/table_format.h"

namespace dbhost::store {

std::vector<PositionRange> splitPositions(Database& db, const std::string& records, int count) {
  const std::string pos = quoteIdentifier(kPosColumn);
  // Two subqueries: SQLite seeks an end of the table for a lone min() or
  // max(), but scans it for both in one.
  Statement bounds = db.prepare("SELECT (SELECT min(" + pos + ") FROM " + records + "), (SELECT max(" + pos +
                                ") FROM " + records + ")");
  if (!bounds.step() || bounds.isNull(0) || count <= 1) return parallel::splitSpan(0, 0, 1);
  return parallel::splitSpan(bounds.columnInt(0), bounds.columnInt(1), count);
}

}  // namespace dbhost::store
