// The ranked scan of an insert with one source: INSERTED.DB is filled by
// WaySql::rankedScan instead of statements[0]. Both number the new records
// after the target's last position in the order of the source's positions;
// statements[0] by a window, which sorts every record first, the ranked scan
// by kRankFunction over the source's scan in position order, which needs no
// sort. The two agree exactly when the rows reach the rank function in
// position order, which the function checks as they come: where they did
// not, the way declines, leaving INSERTED.DB empty again, and statements[0]
// runs in its place.
//
// The ranked scan's SQL is also what a direct fill of INSERTED.DB runs
// (ways/direct_fill.h, its hints.fill.rankedPositions set): the fill counts
// the positions itself from rankBase(), and declines in the same way.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "query/query_compiler.h"
#include "query/ways/way_hints.h"
#include "store/sqlite_db.h"

namespace dbhost::query {

// rank(p): 1, 2, 3, ... on successive calls within one statement; notes when
// a call's p is not greater than the previous call's, i.e. when rows did not
// arrive in ascending order of p.
inline constexpr std::string_view kRankFunction = "dbhost_rank";

// State of kRankFunction over one statement.
struct RankState {
  std::int64_t count = 0;
  std::int64_t last = 0;
  bool outOfOrder = false;
};

// Registers kRankFunction on `db`, counting in `state`. Throws dbhost::Error
// when SQLite refuses it.
void registerRankFunction(sqlite3* db, RankState* state);

// Runs `scan` (WaySql::rankedScan) on `db`, whose kRankFunction counts in
// `rank` (reset here). Returns the records inserted into INSERTED.DB, or
// nullopt, INSERTED.DB emptied again, when the rows did not come in
// position order. REQUIRES: `db` has the query's tables and INSERTED.DB
// attached, in a transaction. Throws dbhost::Error when a statement fails.
std::optional<std::int64_t> runRankedScan(store::Database& db, const WayStatement& scan, RankState& rank);

// The insert's target's last position (0 when it is empty), which the new
// records follow. REQUIRES: `db` has the query's tables attached.
std::int64_t rankBase(store::Database& db, const CompiledQuery& q);

}  // namespace dbhost::query
