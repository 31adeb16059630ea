#include "query/ways/ranked_scan.h"

#include <string>

#include "query/query_params.h"
#include "store/table_format.h"

namespace dbhost::query {

std::optional<std::int64_t> runRankedScan(store::Database& db, const CompiledQuery& q, RankState& rank) {
  rank = RankState{};
  store::Statement scan = db.prepare(q.ways.rankedScan.sql);
  bindParams(scan, q.ways.rankedScan);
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
