/*
 * Decides whether a change should write its target anew, and builds the SELECT that does so.
 * serverRewriteFit compares the matching records with the target's; makeServerRewrite then selects
 * each record with its position, taking a field either from its changed cell or straight from its
 * column. The SELECT and its parameters go to createStagedAs, which makes the new table on the
 * connection the lock holds.
 */
#include "query/ways/server_rewrite.h"

#include "query/postgres_dialect.h"
#include "query/query_sql_builder.h"
#include "store/server/server_schema.h"
#include "store/server/server_values.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace pg = store::server;

Fit serverRewriteFit(long long matching, long long records, double share) {
  const std::string counts = std::to_string(matching) + " of " + std::to_string(records) + " records change";
  // With a share of 0.5, 500 of 1000 records are enough and 499 are not. An empty target is tested
  // for first, as 0 >= 0 would otherwise choose the rewrite.
  if (records > 0 && static_cast<double>(matching) >= share * static_cast<double>(records)) {
    return Fit::yes(counts + ": the target made anew");
  }
  return Fit::no(counts + ": the UPDATE in place");
}

void makeServerRewrite(const pg::WriterLock& lock, const std::string& schemaName, const std::string& name,
                       const CheckedQuery& checked, const SqlDialect& dialect) {
  pg::Connection& conn = lock.connection();
  SqlBuilder b(checked, dialect);
  const int t = checked.target;
  const Schema& target = b.schema(t);
  const std::string alias = SqlBuilder::alias(t);
  b.begin();
  b.sql("SELECT " + SqlBuilder::pos(alias + ".") + " AS " + conn.quoteName(store::kPosColumn));
  std::string match;
  for (size_t f = 0; f < target.size(); ++f) {
    b.sql(", ");
    const CheckedCell* cell = b.changedCell(static_cast<int>(f));
    // A table made from a SELECT takes its column types from the expressions, so a changed cell
    // needs the cast, and the collation for text. An unchanged field is a bare column and brings
    // its own type.
    if (cell) {
      // The UPDATE's assignment, as a cast into the field's column type.
      b.sql("CAST(");
      b.changedOrKept(static_cast<int>(f), *cell, match);
      b.sql(" AS " + std::string(pg::serverTypeName(target[f].type)) + ")");
      if (target[f].type.kind == TypeKind::Alpha) b.sql(" COLLATE \"C\"");
    } else {
      b.sql(b.column(t, static_cast<int>(f)));
    }
    b.sql(" AS " + conn.quoteName(target[f].name));
  }
  b.sql(" FROM " + b.targetTable() + " AS " + alias);
  const SqlStatement select = b.take();
  pg::Params params;
  // The order of select.params is kept, since the SQL refers to its parameters by number.
  for (const Value& v : select.params) params.push_back(postgresParamText(v));
  pg::ServerSchema(conn, schemaName).createStagedAs(lock, name, target, select.sql, params);
}

}  // namespace dbhost::query
