// The connections a compiled query runs on, and their shares of the threads.
// A connection attaches each table file of the query once, as t0, t1, ...
// (query/query_compiler.h), has the query's SQL functions registered, and
// those that the caller's own statements use besides, and staged files
// attached beside the tables as the runner needs them.
//
// Threads. SQLite's sorter starts helpers of its own (PRAGMA threads) on
// every connection that sorts, on top of the readers of a direct fill and
// the stretches of a grouped count: so they share one budget, the pool
// (parallel::poolThreads()), instead of each adding its own. A connection
// sorts only while no fill of it reads in ranges (a range's SELECT runs in
// position order, and a fill's writer does not sort), so a connection with
// the whole pool may have parallel::sorterHelpers(poolThreads()) sorter
// helpers, its sorts running beside its own thread, and its fills
// poolThreads() readers beside their writer. Jobs side by side each have an
// equal share of the pool, rounded up (three jobs on a pool of eight have
// three each, nine readers beside three writers): rounded down, a share of
// two leaves the writers waiting on their readers. Readers of ranges and
// stretches of a grouped count do not sort, and have no helpers.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string_view>
#include <vector>

#include "query/query_compiler.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"

namespace dbhost::query {

// Page cache per attached table: the main connection reads a table in
// several passes; a connection filling one staged file beside others reads
// it once.
inline constexpr int kCacheKiB = 65536;
inline constexpr int kWorkerCacheKiB = 16384;
// A reader of one range of a direct fill passes over its pages once: many
// of them with small caches keep the fill's memory flat on a large table.
inline constexpr int kReaderCacheKiB = 2048;

// The part of the pool for each of `jobs` side by side: at least 1.
int shareOf(int jobs);

// Registers SQL functions on a connection. Throws dbhost::Error when SQLite
// refuses one.
using FunctionRegistrar = std::function<void(sqlite3*)>;

// A connection for running `q`: each table file attached once as t0, t1,
// ..., with a page cache of `cacheKiB` each, up to `sortHelpers` threads
// beside its own for its sorts, the query's SQL functions registered
// (query/query_functions.h) and then each of `extra`. Throws dbhost::Error
// when a file cannot be attached or a function registered.
store::Database openQueryConnection(const CompiledQuery& q, int cacheKiB, int sortHelpers,
                                    const std::vector<FunctionRegistrar>& extra = {});

// Attaches the staged file under `schema`: it is thrown away on failure, so
// it needs no journal and no syncs until its commit. Throws dbhost::Error.
void attachStaged(store::Database& db, const store::StagedTable& staged, std::string_view schema);

// Runs `s` on `db` with its parameters bound. Throws dbhost::Error when the
// statement fails.
void runStatement(store::Database& db, const SqlStatement& s);

}  // namespace dbhost::query
