// The rewrite way of a change: when the records that change lie on at least
// half of the target's pages (and, on a table read on one thread, are a good
// share of its records), the target is written anew into a staged table
// (every record, the matching ones changed: WaySql::rewrite) beside
// CHANGED.DB and the answer, each on a connection of its own, and renamed
// over the target, instead of the UPDATE in place.
//
// What it writes: the whole target once (every page, as a fresh file, with
// no journal: the staged file counts only once renamed in), besides
// CHANGED.DB and the answer, which either way writes. Why: the UPDATE in
// place writes each page it touches twice, its old bytes to the rollback
// journal and then the page itself, syncs four times, and makes the three
// tables one after another; from half of the pages touched on, the whole
// file written once is fewer bytes and, read and written on several
// threads, less time. Below half, the change runs in place.
// The choice is a count of the records that change, on a large table over a
// sample of stretches of its positions; the way then runs the three fills
// (ways/statement_ways.h).
#pragma once

#include "query/query_compiler.h"
#include "query/ways/member_set.h"
#include "query/ways/way.h"
#include "query/ways/way_sql.h"
#include "store/sqlite_db.h"

namespace dbhost::query {

// Whether the change `q` should write its target anew, with the figures
// that decided it: many of the
// target's pages hold a record that changes, and the target's file holds all
// of its committed records (no write-ahead log or journal beside it: a table
// with a log is open in a cursor, and a new file could not be renamed over
// it). The choice changes the cost, never the result. REQUIRES: `q` has a
// `rewrite` in `sql`; `db` has its tables attached and the ways' functions
// registered (ways/way_run.h), outside a transaction; `members` the set
// that `sql` tests the link by (null when by IN). Throws dbhost::Error when
// a statement fails.
Fit rewriteFit(store::Database& db, const CompiledQuery& q, const WaySql& sql, const MemberSet* members);

}  // namespace dbhost::query
