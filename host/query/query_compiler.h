// Stage 4 of the query service: the compiled query, the plain SQL statements
// that are the query's meaning, over the attached table files (or, in
// another dialect, the tables it names: query/sql_dialect.h), with every
// value from the text as a bound parameter.
//
// The runner attaches each table file of the query once, as t0, t1, ... in
// the order of `tables`, and the staged files it makes under the schema names
// kAnswerSchema (the answer table) and kByproductSchema (INSERTED.DB or
// CHANGED.DB). The statements are written from the pieces of
// query/query_sql_builder.h.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "dbhost/field_type.h"
#include "query/query_checker.h"
#include "query/query_sql_builder.h"
#include "query/sql_dialect.h"

namespace dbhost::query {

inline constexpr std::string_view kAnswerSchema = "answer";
inline constexpr std::string_view kByproductSchema = "byproduct";

// The compiled query: `statements` are its meaning, plain SQL run in order
// in one transaction.
//   select  statements[0] fills the answer, grouped by its checked fields.
//   insert  statements[0] fills INSERTED.DB with the new records, numbered
//           after the target's last in the sources' order; statements[1]
//           appends them to the target; the answer is a copy of INSERTED.DB.
//   change  statements[0] fills CHANGED.DB with the matching records as they
//           are; statements[1] changes them in place; statements[2] fills
//           the answer from CHANGED.DB by the same assignments.
struct CompiledQuery {
  QueryKind kind = QueryKind::Select;
  std::vector<std::filesystem::path> tables;  // attached as t0, t1, ...
  int targetTable = -1;                       // insert and change: index into `tables`
  std::filesystem::path answerFile;
  Schema answerSchema;
  std::filesystem::path byproductFile;  // insert and change
  Schema byproductSchema;
  std::vector<SqlStatement> statements;
  int countStatement = -1;  // its changes are the records inserted or changed
  // Insert: the answer holds exactly the by-product's records; the runner
  // makes it as a copy of the by-product's file.
  bool answerIsByproduct = false;
};

// Compiles `q` into the SQL of `dialect`. Throws dbhost::Error only for a query the checker let pass
// that SQL cannot express (none is known).
CompiledQuery compileQuery(const CheckedQuery& q, const SqlDialect& dialect = sqliteDialect());

}  // namespace dbhost::query
