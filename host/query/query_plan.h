// Stage 5 of the query service: the plan. The compiled query is plain SQL,
// its meaning; the plan picks, per statement, the way the runner makes its
// result: plainly by that SQL, or by one of the faster ways in query/ways/,
// each of which gives the same tables. The plan looks at the query's shape
// and at facts of its tables (sizes, indexes, an empty target, and for a
// change that may be written anew the count of records that change); the
// runner runs what it says. A way that the rows themselves turn out not to
// suit as they are read (too many groups, values the INSERT would convert,
// rows out of order) declines as it runs, and what its header names runs
// instead, so the ways that ran are known only after the run (RunResult).
//
// The ways:
//   plain         the statement's SQL as compiled.
//   direct fill   an INSERT ... SELECT into a staged table whose rows are
//                 laid into the file's pages directly (ways/direct_fill.h).
//   grouped count a select of groups and counts counted in memory instead
//                 of sorted for GROUP BY (ways/group_counter.h).
//   member set    a change's link tested by a hash set of its keys instead of
//                 its IN (ways/member_set.h); a way of every statement that
//                 tests the link, collected by the plan.
//   ranked scan   an insert's new records numbered by a rank over the
//                 source's scan in position order instead of a window
//                 (ways/ranked_scan.h).
//   rewrite       a change that touches half of its target's pages or more:
//                 the whole target written once into a new file beside
//                 CHANGED.DB and the answer (ways/table_rewrite.h), instead
//                 of the UPDATE in place, which writes each page it touches
//                 twice (journal and page).
//   copy          an insert into an empty table made as a copy of
//                 INSERTED.DB instead of the INSERT (ways/table_copy.h).
// A table below kPlainBelowBytes takes the plain way for every statement:
// there the fixed costs of a fast way (threads, files flushed side by side)
// outweigh what it saves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "query/query_compiler.h"
#include "query/ways/member_set.h"
#include "store/sqlite_db.h"

namespace dbhost::query {

enum class Way { Plain, DirectFill, GroupedCount, RankedScan, Rewrite, Copy };

// The way's name as the trace and the run's result give it ("direct fill").
std::string_view wayName(Way way);

// Auto: the ways that apply by the query's shape, and the plain way for
// small tables. Fast: the ways that apply whatever the tables' sizes (what
// tests use to reach them on small tables). Plain: the plain way for every
// statement (what the fast ways are tested against). FastButDirectFill: as
// Fast without the direct fill, so that tests reach the ways it would
// stand in front of (the ranked scan, the statements of a rewrite by SQL).
enum class PlanMode { Auto, Fast, FastButDirectFill, Plain };

// The table size below which every statement takes the plain way.
inline constexpr std::int64_t kPlainBelowBytes = std::int64_t{256} << 10;

// The table size from which the runner works side by side: flushing several
// staged files at once pays already on a table of a few thousand records,
// where the disk's latency, not the work, is what a query waits for.
inline constexpr std::int64_t kSideBySideBytes = kPlainBelowBytes;

struct QueryPlan {
  PlanMode mode = PlanMode::Auto;  // Fast or Plain once planned
  // Per statement of the compiled query, the way chosen to make it.
  std::vector<Way> statements;
  // The keys of a change's link, read once and shared by every statement
  // that tests the link, on the runner's connection and those beside it;
  // null when the query has no such link, the plan tests it by its IN, or
  // its keys are too many (ways/member_set.h).
  std::unique_ptr<const MemberSet> members;
  // The change written anew: the match count found many records changing
  // (statements[countStatement] takes Way::Rewrite, and the first and last
  // statements are made by their fills beside it).
  bool rewrite = false;
  // Staged tables filled by an INSERT ... SELECT may have their rows
  // written directly (on the rewrite's connections as well).
  bool directFill = false;
  // Staged files filled and flushed on threads side by side, and sorts
  // with helper threads: from kSideBySideBytes; below it the commits flush
  // the files one after another and the sorts run on one thread.
  bool sideBySide = false;
  // Set when the plan saw a target with an index: never written anew.
  bool targetIndexed = false;
  // Bytes of the largest table the query reads.
  std::int64_t largestTableBytes = 0;
};

// Plans `q`. REQUIRES: `db` is a connection of query/query_connection.h
// (the runner's), outside a transaction. Throws dbhost::Error when reading a
// table's facts, the keys of the link or the match count fails.
QueryPlan planQuery(const CompiledQuery& q, store::Database& db, PlanMode mode);

// "statement 1: direct fill, statement 2: plain" for the trace.
std::string describeWays(const std::vector<Way>& ways);

}  // namespace dbhost::query
