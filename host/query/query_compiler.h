// Stage 4 of the query service: the compiled query, SQL statements over the
// attached table files with every value from the text as a bound parameter.
//
// The runner attaches each table file of the query once, as t0, t1, ... in
// the order of `tables`, and the staged files it makes under the schema names
// kAnswerSchema (the answer table) and kByproductSchema (INSERTED.DB or
// CHANGED.DB). Identifiers in the SQL are field names from the tables'
// structures, quoted; numbers written into the SQL text itself are widths
// and scales that the compiler derives, never text of the query.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/field_type.h"
#include "dbhost/value.h"
#include "query/query_checker.h"

namespace dbhost::query {

inline constexpr std::string_view kAnswerSchema = "answer";
inline constexpr std::string_view kByproductSchema = "byproduct";
// SQL function the runner registers: divide(a, b) is a / b as a real number,
// and an error when b is zero.
inline constexpr std::string_view kDivideFunction = "dbhost_divide";

struct SqlStatement {
  std::string sql;
  std::vector<Value> params;  // for ?1, ?2, ... in order
};

struct CompiledQuery {
  QueryKind kind = QueryKind::Select;
  std::vector<std::filesystem::path> tables;  // attached as t0, t1, ...
  int targetTable = -1;                       // insert and change: index into `tables`
  std::filesystem::path answerFile;
  Schema answerSchema;
  std::filesystem::path byproductFile;  // insert and change
  Schema byproductSchema;
  // Run in order in one transaction.
  std::vector<SqlStatement> statements;
  int countStatement = -1;  // its changes are the records inserted or changed
};

// Compiles `q`. Throws dbhost::Error only for a query the checker let pass
// that SQL cannot express (none is known).
CompiledQuery compileQuery(const CheckedQuery& q);

}  // namespace dbhost::query
