// The rewrite of a change on a server: when most records of the target
// change, the target is made anew, instead of the UPDATE, as a table beside
// it holding every record, the matching ones changed (CREATE TABLE AS of
// one scan, its key and checks added once it is full), which the runner
// then swaps in for the target as the store swaps in a table it makes.
//
// What it writes: every record of the target once, and its key built once
// from sorted positions. Why: the UPDATE writes a new version of each
// changed row and a key entry for it, and leaves the old versions behind
// until a vacuum, so that the table grows by the share that changed and the
// statements after it read the dead rows too; past half of the records,
// writing them all once is less work and leaves nothing behind.
//
// The choice is the count of the records that match, which the change's
// first statement (the copy of those records into CHANGED.DB) gives,
// against the target's. The records the change counts are that same
// count: the rewrite changes exactly the records the UPDATE would.
#pragma once

#include <string>

#include "query/query_checker.h"
#include "query/sql_dialect.h"
#include "query/ways/way.h"
#include "store/server/pg_connection.h"
#include "store/server/writer_lock.h"

namespace dbhost::query {

// The share of the target's records from which the rewrite is chosen.
inline constexpr double kServerRewriteShare = WayTuning{}.serverRewriteShare;

// Whether a change that matches `matching` of the target's `records`
// should write the target anew, and why (or why not).
Fit serverRewriteFit(long long matching, long long records, double share = kServerRewriteShare);

// Makes table `name` in schema `schemaName` (which the caller's
// transaction holds; a table of that name must not exist) as every record
// of the target of `checked`, a change, in `dialect` (the one the change's
// plain statements were compiled in), the records that match changed as
// the UPDATE changes them, each column of its field's type.
// REQUIRES: inside the caller's transaction on `lock`'s connection.
// Throws ServerError for what the server refuses: a value the change
// refuses (class 22), or one that breaks its field.
void makeServerRewrite(const store::server::WriterLock& lock, const std::string& schemaName, const std::string& name,
                       const CheckedQuery& checked, const SqlDialect& dialect);

}  // namespace dbhost::query
