#include "query/query_service.h"

#include <utility>

#include "dbhost/error.h"
#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_parser.h"
#include "query/query_runner.h"
#include "query/server_query_runner.h"

namespace dbhost::query {

QueryService::QueryService(store::Catalog& catalog, WaySwitches switches)
    : catalog_(catalog), switches_(std::move(switches)) {}

QueryResult QueryService::execute(std::string_view text) {
  CheckedQuery checked;
  try {
    checked = checkQuery(parseQuery(text), catalog_);
  } catch (const Error& e) {
    throw Error(std::string("query: ") + e.what());
  }
  // The private directory's lock is held for this query only.
  const store::DirectoryLocks::Operation operation(catalog_.locks());
  if (checked.server) return result(checked, ServerQueryRunner(*checked.server, switches_).run(checked));
  const CompiledQuery compiled = compileQuery(checked);
  const RunResult run = QueryRunner(catalog_).run(checked, compiled, switches_);
  // The tables the run wrote have the structures they were written with,
  // and values of the host's own making from tables whose values were
  // checked: the next query's check takes both from here rather than from
  // the files.
  catalog_.rememberWritten(compiled.answerFile, compiled.answerSchema, /*valuesChecked=*/true);
  if (!compiled.byproductFile.empty())
    catalog_.rememberWritten(compiled.byproductFile, compiled.byproductSchema, /*valuesChecked=*/true);
  if (checked.target >= 0) {
    const CheckedTable& target = checked.blocks[static_cast<size_t>(checked.target)].table;
    catalog_.rememberWritten(target.file, target.schema, /*valuesChecked=*/true);
  }
  return result(checked, run);
}

QueryResult QueryService::result(const CheckedQuery& checked, const RunResult& run) {
  QueryResult result;
  result.answerTable = checked.answerName;
  // A server's answer is a table there, not a file.
  if (!checked.server) result.answerFile = checked.answerFile;
  if (checked.server && checked.answerFile.parent_path() == checked.server->scratchSchema()) {
    result.answerScratchSchema = checked.server->scratchSchema();
  }
  result.answerRecords = run.answerRecords;
  result.affectedRecords = run.affectedRecords;
  result.ways = run.ways;
  result.memberSet = run.memberSet;
  result.reasons = run.reasons;
  return result;
}

}  // namespace dbhost::query
