#include "query/query_service.h"

#include "dbhost/error.h"
#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_parser.h"
#include "query/query_runner.h"

namespace dbhost::query {

QueryService::QueryService(store::Catalog& catalog, PlanMode mode) : catalog_(catalog), mode_(mode) {}

QueryResult QueryService::execute(std::string_view text) {
  CheckedQuery checked;
  try {
    checked = checkQuery(parseQuery(text), catalog_);
  } catch (const Error& e) {
    throw Error(std::string("query: ") + e.what());
  }
  const CompiledQuery compiled = compileQuery(checked);
  // The private directory's lock is held for this query only.
  const store::DirectoryLocks::Operation operation(catalog_.locks());
  const RunResult run = QueryRunner(catalog_).run(compiled, checked.answerName, mode_);
  // What the query wrote holds values of the host's own making from tables
  // whose values were checked: the next query need not read them all again.
  catalog_.rememberWritten(compiled.answerFile);
  if (!compiled.byproductFile.empty()) catalog_.rememberWritten(compiled.byproductFile);
  if (compiled.targetTable >= 0) catalog_.rememberWritten(compiled.tables[static_cast<size_t>(compiled.targetTable)]);
  QueryResult result;
  result.answerTable = checked.answerName;
  result.answerFile = checked.answerFile;
  result.answerRecords = run.answerRecords;
  result.affectedRecords = run.affectedRecords;
  result.ways = run.ways;
  return result;
}

}  // namespace dbhost::query
