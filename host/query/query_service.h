// The query service: runs a query-by-example text against the tables of the
// catalog. The text goes through one stage per file: tokens (query_tokens),
// the parsed query (query_parser), the checked query (query_checker), SQL
// (query_compiler) and the run (query_runner), which makes each statement
// by the plain way or one of the fast ways of query/ways/.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <vector>

#include "query/query_checker.h"
#include "query/ways/way.h"
#include "store/catalog.h"

namespace dbhost::query {

struct QueryResult {
  std::string answerTable;              // the answer table's name as written (":WORK:ZC1.DB")
  std::filesystem::path answerFile;     // its file; empty for a server alias's table
  // On a server, a private directory's answer (":PRIV:ANSWER.DB") is kept
  // in the user's scratch schema there: that schema's name; else empty.
  std::string answerScratchSchema;
  long long answerRecords = 0;          // records in the answer table
  long long affectedRecords = 0;        // records inserted or changed in place (0 for a select)
  std::vector<Way> ways;                // per SQL statement, the way that made it
  bool memberSet = false;               // a change's link tested by the member set
  std::vector<std::string> reasons;     // why, as RunResult::reasons
};

class QueryService {
 public:
  // `switches`: every way on but in tests of the ways.
  explicit QueryService(store::Catalog& catalog, WaySwitches switches = {});

  // Runs `text` in one transaction: all of its effect or none. A table named
  // without an alias is in the directory of alias WORK. The tables of a
  // query are all in folders, run through SQLite, or all in one server
  // alias, run there by the plain way (query/server_query_runner.h). Throws dbhost::Error
  // with the line and column of the offending cell for a text that does not
  // parse or check, and with the table for a failure while running.
  QueryResult execute(std::string_view text);

 private:
  static QueryResult result(const CheckedQuery& checked, const RunResult& run);

  store::Catalog& catalog_;
  WaySwitches switches_;
};

}  // namespace dbhost::query
