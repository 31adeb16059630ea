// The SQL that the fast ways run in place of the plain statements of a
// compiled query, each giving the same records, written from the checked
// query with the pieces of query/query_sql_builder.h. Empty where the
// query's shape does not allow the way.
//
// A change linked to its other blocks by one element on an alpha field in
// each is written twice: with the link tested by `IN (SELECT ...)`, as the
// plain statements test it, and with it tested by the member set's
// function (ways/member_set.h), bound to the set of the link's keys.
#pragma once

#include <string>
#include <vector>

#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/ways/way_hints.h"

namespace dbhost::query {

// The staged table that the rewrite fills: the target written anew.
inline constexpr std::string_view kRewriteSchema = "rewrite";

// Stretches of a table that the match count of a change reads.
inline constexpr int kMatchSampleWindows = 16;

struct WaySql {
  // Per statement of the compiled query, the same records as the ways make
  // them: with its fill shape where it fills a staged table (a change's
  // CHANGED.DB read in ranges of the target's positions), and, linked by
  // the set, the link's test by the set.
  std::vector<WayStatement> statements;

  // Ranked scan, an insert with one source: statements[0] with the new
  // records numbered by kRankFunction over a scan in position order, much
  // cheaper than the window (ways/ranked_scan.h).
  WayStatement rankedScan;

  // Rewrite, a change of a target no other block reads: `matchCount` counts
  // the records and those that change among the records of its windows; its
  // last 2 * kMatchSampleWindows parameters are per window the first
  // position and the most records (as written, the first window is the
  // whole table, the others empty); `matchCountWhole` is the same count over
  // every record in one plain scan. `rewrite` writes every record of the
  // target, the matching ones changed, into a new file staged as
  // kRewriteSchema; `answerFromTarget` the answer from the target as it is
  // before the change (ways/table_rewrite.h).
  WayStatement matchCount;
  WayStatement matchCountWhole;
  WayStatement rewrite;
  WayStatement answerFromTarget;

  // Member set: the keys of the link (the other blocks' linked field over
  // their matching records); empty when the change has no such link.
  SqlStatement memberKeys;

  // Grouped count, a select whose answer is grouped counts only (group
  // fields and `calc count all`, no sum): `groupScan` yields one row per
  // counted record, the group fields in the order of the GROUP BY (and of
  // ORDER BY in its ranking); `groupRow` inserts one answer record, ?1 its
  // position and ?2, ?3, ... its fields in answer order; `groupColumns`
  // gives per answer field the groupScan column it takes, or -1 for a count.
  // When the scan reads one table, its hints.range lets it be read in
  // stretches of positions side by side (ways/group_counter.h).
  WayStatement groupScan;
  std::string groupRow;
  std::vector<int> groupColumns;
};

// The ways' SQL of `q`, compiled as `compiled`; with `linkBySet`, the
// link's test by the member set (as by IN where the query has no such
// link). REQUIRES: `compiled` is compileQuery(q).
WaySql compileWays(const CheckedQuery& q, const CompiledQuery& compiled, bool linkBySet);

}  // namespace dbhost::query
