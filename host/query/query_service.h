// The query service: runs a query-by-example text against the tables of the
// catalog. The text goes through one stage per file: tokens (query_tokens),
// the parsed query (query_parser), the checked query (query_checker), SQL
// (query_compiler), the plan (query_plan) and the run (query_runner).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <vector>

#include "query/query_plan.h"
#include "store/catalog.h"

namespace dbhost::query {

struct QueryResult {
  std::string answerTable;              // the answer table's name as written (":WORK:ZC1.DB")
  std::filesystem::path answerFile;     // its file
  long long answerRecords = 0;          // records in the answer table
  long long affectedRecords = 0;        // records inserted or changed in place (0 for a select)
  std::vector<Way> ways;                // per SQL statement, the way that made it
};

class QueryService {
 public:
  // `mode` as for planQuery: Auto but in tests of the ways.
  explicit QueryService(store::Catalog& catalog, PlanMode mode = PlanMode::Auto);

  // Runs `text` in one transaction: all of its effect or none. A table named
  // without an alias is in the directory of alias WORK. Throws dbhost::Error
  // with the line and column of the offending cell for a text that does not
  // parse or check, and with the table for a failure while running.
  QueryResult execute(std::string_view text);

 private:
  store::Catalog& catalog_;
  PlanMode mode_;
};

}  // namespace dbhost::query
