// Stage 6 of the query service: runs a compiled query as its plan says
// (query/query_plan.h). A connection (query/query_connection.h) attaches
// each table file once and the staged answer and by-product files, runs the
// statements in one transaction, each by the way the plan gives it, and
// only after that transaction has committed renames the staged files over
// their targets; a change that the plan writes anew fills its three staged
// files on connections of their own instead. Where a way of query/ways/
// declines as it runs, what its header names runs in its place (the
// statement itself; for an insert's direct fill, the ranked scan first). A
// failure at any point leaves every table as it was and no staged file
// behind.
#pragma once

#include <vector>

#include "query/query_compiler.h"
#include "query/query_plan.h"
#include "store/catalog.h"

namespace dbhost::query {

struct RunResult {
  long long answerRecords = 0;
  long long affectedRecords = 0;  // inserted or changed in place
  // Per statement of the compiled query, the way that made it; and whether
  // the link of a change was tested by the member set.
  std::vector<Way> ways;
  bool memberSet = false;
};

class QueryRunner {
 public:
  explicit QueryRunner(store::Catalog& catalog) : catalog_(catalog) {}

  // Runs `q`. Takes the write lock of every directory written (the answer
  // table's, the by-product's, the changed table's) and the read lock of the
  // others. Throws dbhost::Error naming `answerName` when a lock, a file or a
  // statement fails (a division by zero, a value past what its field holds
  // among them), and naming the table when another program holds it locked
  // past a short wait. A table only read takes a shared lock: another
  // program's write transaction on it stops the query only while it commits.
  // The plan (query/query_plan.h) is made in `mode` from the tables as the
  // run finds them, on the run's connection, and the run follows it.
  RunResult run(const CompiledQuery& q, const std::string& answerName, PlanMode mode = PlanMode::Auto);

 private:
  store::Catalog& catalog_;
};

}  // namespace dbhost::query
