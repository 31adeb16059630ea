// Counts the groups of a select whose answer is group fields and counts
// only, in memory, instead of the GROUP BY statement, which sorts every
// counted record. One scan of the records yields the group fields of each;
// a hash table keyed by those values as stored counts them; the answer gets
// one record per group in the order and with the positions and stored types
// the statement gives (ascending by the group fields: blank first, numbers
// by value, text in byte order; position = rank * kPosStep). The scan's
// hints.range (ways/way_hints.h) lets it be read in stretches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "query/ways/way.h"
#include "query/ways/way_sql.h"
#include "store/sqlite_db.h"

namespace dbhost::query {

// The most bytes of group values held in memory: with the table's entry for
// each group (some 80 bytes) the counter stays within a few tens of MB
// however large the table and however many groups it has.
inline constexpr std::size_t kMaxCountedGroupBytes = std::size_t{16} << 20;

// Runs `sql.groupScan` on `db` and writes the answer records with
// `sql.groupRow`. On a table of one block of tuning.splitBytes or more
// the scan is cut into parallel::poolThreads() stretches of positions, each
// a job of one set on a connection from `connect` (which opens a connection
// with the query's tables attached as on `db`; may be empty: one scan on
// `db`). Each stretch holds the limits on the groups on its own, so memory
// is at most as many times that of one scan. Returns the number of answer
// records, or nothing, having written nothing, when the groups pass
// `tuning.groupLimit` or kMaxCountedGroupBytes, or when a group field's
// values could order differently in SQL than here (a field of two storage
// classes, a collation other than byte order); the caller then runs the
// GROUP BY statement.
// REQUIRES: sql.groupScan is not empty; `db` has the query's tables and the
// staged answer attached, in a transaction. Throws dbhost::Error when a
// statement fails.
std::optional<std::int64_t> countGroups(store::Database& db, const WaySql& sql, const WayTuning& tuning,
                                        const std::function<store::Database()>& connect = {});

}  // namespace dbhost::query
