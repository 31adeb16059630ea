// Cuts a table's positions into ranges for reading it on several threads.
#pragma once

#include <string>
#include <vector>

#include "common/parallel.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

// The positions from `first` to `last`, both included.
using PositionRange = parallel::Range;

// The positions of the records table `records` (its SQL name as `db` sees
// it: "records", or a schema and quoted name) cut into at most `count`
// ranges of equal span, in order, that together hold every position
// (parallel::splitSpan over the table's smallest and largest position).
// Positions are spread evenly over their span when a table is written in
// order, so each range holds about as many records. An empty table, or one
// with fewer positions than `count`, gives fewer ranges, and always at
// least one. Each end of the table is found by one seek. Throws
// dbhost::Error when the statement fails.
std::vector<PositionRange> splitPositions(Database& db, const std::string& records, int count);

}  // namespace dbhost::store
