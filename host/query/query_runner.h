// Stage 5 of the query service: runs a compiled query. A connection attaches
// each table file once and the staged answer and by-product files, runs the
// statements in one transaction, and only after that transaction has
// committed renames the staged files over their targets. A change of many
// records is made on a staged copy of the table instead of in place, with
// CHANGED.DB and the answer filled beside it on connections of their own; an
// insert into an empty table stages the table as a copy of INSERTED.DB. A
// failure at any point leaves every table as it was and no staged file
// behind.
#pragma once

#include "query/query_compiler.h"
#include "store/catalog.h"

namespace dbhost::query {

struct RunResult {
  long long answerRecords = 0;
  long long affectedRecords = 0;  // inserted or changed in place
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
  RunResult run(const CompiledQuery& q, const std::string& answerName);

 private:
  store::Catalog& catalog_;
};

}  // namespace dbhost::query
