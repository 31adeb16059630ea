// Ranges of positions for parallel reads (see position_ranges.h).
#include "store/fast/position_ranges.h"

#include <limits>

#include "store/table_format.h"

namespace dbhost::store {

std::vector<PositionRange> splitPositions(Database& db, const std::string& records, int parts) {
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  const std::string pos = quoteIdentifier(kPosColumn);
  // Two subqueries: SQLite seeks an end of the table for a lone min() or
  // max(), but scans it for both in one.
  Statement bounds = db.prepare("SELECT (SELECT min(" + pos + ") FROM " + records + "), (SELECT max(" + pos +
                                ") FROM " + records + ")");
  if (!bounds.step() || bounds.isNull(0) || parts <= 1) return {{kLowest, kHighest}};
  const std::int64_t low = bounds.columnInt(0);
  const std::int64_t high = bounds.columnInt(1);
  const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  const std::uint64_t part = span / static_cast<std::uint64_t>(parts);
  std::vector<PositionRange> ranges;
  std::int64_t first = kLowest;
  for (int i = 1; i < parts && part > 0; ++i) {
    const auto cut = static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + part * static_cast<std::uint64_t>(i));
    ranges.push_back({first, cut - 1});
    first = cut;
  }
  ranges.push_back({first, kHighest});
  return ranges;
}

}  // namespace dbhost::store
