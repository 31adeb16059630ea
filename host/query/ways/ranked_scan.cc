#include "query/ways/ranked_scan.h"

#include <string>

#include "dbhost/error.h"
#include "query/query_params.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

void rank(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* state = static_cast<RankState*>(sqlite3_user_data(ctx));
  const std::int64_t p = sqlite3_value_int64(argv[0]);
  if (state->count > 0 && p <= state->last) state->outOfOrder = true;
  state->last = p;
  sqlite3_result_int64(ctx, ++state->count);
}

}  // namespace

void registerRankFunction(sqlite3* db, RankState* state) {
  if (sqlite3_create_function_v2(db, std::string(kRankFunction).c_str(), 1, SQLITE_UTF8, state, rank, nullptr, nullptr,
                                 nullptr) != SQLITE_OK) {
    throw Error("cannot register the SQL function " + std::string(kRankFunction) + ": " + sqlite3_errmsg(db));
  }
}

std::optional<std::int64_t> runRankedScan(store::Database& db, const WayStatement& scanSql, RankState& rank) {
  rank = RankState{};
  store::Statement scan = db.prepare(scanSql.sql);
  bindParams(scan, scanSql);
  scan.run();
  scan = store::Statement();
  if (!rank.outOfOrder) return db.changes();
  db.exec("DELETE FROM " + std::string(kByproductSchema) + "." + store::quoteIdentifier(store::kRecordsTable));
  return std::nullopt;
}

std::int64_t rankBase(store::Database& db, const CompiledQuery& q) {
  return db.queryInt("SELECT coalesce(max(" + store::quoteIdentifier(store::kPosColumn) + "), 0) FROM t" +
                     std::to_string(q.targetTable) + "." + store::quoteIdentifier(store::kRecordsTable));
}

}  // namespace dbhost::query
