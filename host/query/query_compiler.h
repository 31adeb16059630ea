// Stage 4 of the query service: the compiled query, SQL statements over the
// attached table files with every value from the text as a bound parameter.
//
// The runner attaches each table file of the query once, as t0, t1, ... in
// the order of `tables`, and the staged files it makes under the schema names
// kAnswerSchema (the answer table) and kByproductSchema (INSERTED.DB or
// CHANGED.DB), and, when a change writes its target anew, kRewriteSchema. Identifiers in the SQL are field names from the tables'
// structures, quoted; numbers written into the SQL text itself are widths
// and scales that the compiler derives, never text of the query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/parallel.h"
#include "dbhost/field_type.h"
#include "dbhost/value.h"
#include "query/query_checker.h"
#include "query/query_functions.h"
#include "query/ways/way_hints.h"

namespace dbhost::query {

inline constexpr std::string_view kAnswerSchema = "answer";
inline constexpr std::string_view kByproductSchema = "byproduct";
inline constexpr std::string_view kRewriteSchema = "rewrite";
// SQL function the runner registers: member(set, x) is `x IN (keys)` over
// the keys of a change's link held in a hash set (query/ways/member_set.h).
inline constexpr std::string_view kMemberFunction = "dbhost_member";

// The most groups the runner counts in memory for a grouped count: far more
// than the groups of a mailing (five-digit ZIPs), few enough that their
// counts stay a small part of the host's memory.
inline constexpr std::size_t kMaxCountedGroups = std::size_t{1} << 18;

// The most distinct keys of a change's link that the runner holds in a hash
// set: far more than the five-digit ZIPs a mailing links on, few enough that
// their entries stay a small part of the host's memory (kMaxMemberKeyBytes
// bounds their text);
// past it the link's IN runs as it is.
inline constexpr std::size_t kMaxMemberKeys = std::size_t{1} << 18;

// A staged table filled directly (query/ways/direct_fill.h) from a table
// file large enough to split reads it in ranges of positions side by side,
// each of about kFillRangeBytes of the file: small ranges, so that the
// ranges read ahead of the writer hold little memory.
inline constexpr std::int64_t kFillRangeBytes = std::int64_t{1} << 20;

// Stretches of a table that the match count of a change reads.
inline constexpr int kMatchSampleWindows = 16;

// A statement of the compiled query: its SQL and the values bound to it,
// which are all that the plain way runs. `hints` tells the fast ways where
// they may take hold of it (query/ways/way_hints.h).
struct SqlStatement {
  std::string sql;
  std::vector<Value> params;  // for ?1, ?2, ... in order
  FastWayHints hints{};
};

// The SQL that the fast ways (query/query_plan.h) run in place of a plain
// statement, each giving the same records; empty where the query's shape
// does not allow the way.
struct WayStatements {
  // Ranked scan, an insert with one source: statements[0] with the new
  // records numbered by kRankFunction over a scan in position order, much
  // cheaper than the window (query/ways/ranked_scan.h).
  SqlStatement rankedScan;

  // Rewrite, a change of a target no other block reads: `matchCount` counts
  // the records and those that change among the records of its windows; its
  // last 2 * kMatchSampleWindows parameters are per window the first
  // position and the most records (as compiled, the first window is the
  // whole table, the others empty); `matchCountWhole` is the same count over
  // every record in one plain scan. When many change, the plan may have the
  // runner run, instead of the statements, `rewrite` (every record of the target, the
  // matching ones changed, into a new file staged as kRewriteSchema and
  // renamed over the target), statements[0] (CHANGED.DB) and
  // `answerFromTarget` (the answer): each reads only the tables of the query
  // and writes one staged file, so they may run side by side on connections
  // of their own.
  SqlStatement matchCount;
  SqlStatement matchCountWhole;
  SqlStatement rewrite;
  SqlStatement answerFromTarget;

  // Member set, a change linked to the other blocks by one element on an
  // alpha field in each: the keys of the link (the other blocks' linked
  // field over their matching records), which the plan may hold in a hash
  // set for the runner to bind to each statement that tests the link (those
  // with a hints.member); the IN runs when the keys pass `memberLimit`
  // distinct values.
  SqlStatement memberKeys;
  std::size_t memberLimit = kMaxMemberKeys;

  // Grouped count, a select whose answer is grouped counts only (group
  // fields and `calc count all`, no sum): the runner may count the groups
  // itself instead of running statements[0], which sorts every record for
  // its GROUP BY. `groupScan` yields one row per counted record, the group
  // fields in the order of the GROUP BY (and of ORDER BY in its ranking);
  // `groupRow` inserts one answer record, ?1 its position and ?2, ?3, ...
  // its fields in answer order; `groupColumns` gives per answer field the
  // groupScan column it takes, or -1 for a count.
  // When the scan reads one table, its hints.range lets the runner read
  // stretches of positions side by side.
  SqlStatement groupScan;
  std::string groupRow;
  std::vector<int> groupColumns;
  // The most groups counted in memory; past it the runner runs
  // statements[0] after all.
  std::size_t groupLimit = kMaxCountedGroups;

  // The size of table file from which the grouped count and the direct fill
  // split their scan over threads (parallel::kSplitBytes; tests lower it to
  // reach the split on small tables, or raise it to keep one pass), and the
  // size of each range of a direct fill; the most readers of a direct fill
  // (0: as many as its share of the pool; tests set fewer).
  std::int64_t splitBytes = parallel::kSplitBytes;
  std::int64_t fillRangeBytes = kFillRangeBytes;
  int fillReaders = 0;
};

// The compiled query: `statements` are its meaning, plain SQL run in order
// in one transaction; `ways` the SQL of the fast ways beside them.
struct CompiledQuery {
  QueryKind kind = QueryKind::Select;
  std::vector<std::filesystem::path> tables;  // attached as t0, t1, ...
  int targetTable = -1;                       // insert and change: index into `tables`
  std::filesystem::path answerFile;
  Schema answerSchema;
  std::filesystem::path byproductFile;  // insert and change
  Schema byproductSchema;
  std::vector<SqlStatement> statements;
  int countStatement = -1;  // its changes are the records inserted or changed
  // Insert: the answer holds exactly the by-product's records; the runner
  // makes it as a copy of the by-product's file.
  bool answerIsByproduct = false;
  WayStatements ways;
};

// Compiles `q`. Throws dbhost::Error only for a query the checker let pass
// that SQL cannot express (none is known).
CompiledQuery compileQuery(const CheckedQuery& q);

}  // namespace dbhost::query
