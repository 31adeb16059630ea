// Stage 5 of the query service: runs a compiled query. A connection
// (query/query_connection.h) attaches each table file once and the staged
// answer and by-product files, and runs the statements in one transaction;
// only after that transaction has committed are the staged files renamed
// over their targets. Each statement is made by the first way of
// query/ways/ that can make it here (ways/way.h): the ways are tried in
// order, each saying whether it applies and why, a way that declines as it
// runs leaves the statement to the next, and the plain way, the statement's
// SQL as compiled, always applies. A failure at any point leaves every
// table as it was and no staged file behind.
//
// With DBHOST_TRACE_SQL set, one line per query on stderr with the ways
// that made its statements, the query's time and what the process wrote
// meanwhile, then a line per reason behind the choices.
#pragma once

#include <string>

#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/ways/way.h"
#include "store/catalog.h"

namespace dbhost::query {

class QueryRunner {
 public:
  explicit QueryRunner(store::Catalog& catalog) : catalog_(catalog) {}

  // Runs `q`, compiled from `checked`, by the ways that `switches` leave on.
  // Takes the write lock of every directory written (the answer table's,
  // the by-product's, the changed table's) and the read lock of the others.
  // Throws dbhost::Error naming the answer table when a lock, a file or a
  // statement fails (a division by zero, a value past what its field holds
  // among them), and naming the table when another program holds it locked
  // past a short wait. A table only read takes a shared lock: another
  // program's write transaction on it stops the query only while it commits.
  // REQUIRES: `q` is compileQuery(checked).
  RunResult run(const CheckedQuery& checked, const CompiledQuery& q, const WaySwitches& switches = {});

 private:
  store::Catalog& catalog_;
};

}  // namespace dbhost::query
