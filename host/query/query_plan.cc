#include "query/query_plan.h"

#include <algorithm>

#include "query/ways/table_rewrite.h"
#include "store/table_format.h"

namespace dbhost::query {

std::string_view wayName(Way way) {
  switch (way) {
    case Way::Plain: return "plain";
    case Way::DirectFill: return "direct fill";
    case Way::GroupedCount: return "grouped count";
    case Way::RankedScan: return "ranked scan";
    case Way::Rewrite: return "rewrite";
    case Way::Copy: return "copy";
  }
  return "?";
}

std::string describeWays(const std::vector<Way>& ways) {
  std::string out;
  for (size_t i = 0; i < ways.size(); ++i) {
    out += (i ? ", statement " : "statement ") + std::to_string(i + 1) + ": " + std::string(wayName(ways[i]));
  }
  return out;
}

QueryPlan planQuery(const CompiledQuery& q, store::Database& db, PlanMode mode) {
  QueryPlan plan;
  plan.statements.assign(q.statements.size(), Way::Plain);
  for (size_t i = 0; i < q.tables.size(); ++i) {
    const std::string schema = "t" + std::to_string(i);
    plan.largestTableBytes = std::max(plan.largestTableBytes, db.fileBytes(schema));
  }
  if (q.targetTable >= 0) {
    plan.targetIndexed = db.queryInt("SELECT count(*) FROM t" + std::to_string(q.targetTable) +
                                     ".sqlite_schema WHERE type = 'index' AND tbl_name = '" +
                                     std::string(store::kRecordsTable) + "'") > 0;
  }
  plan.sideBySide = plan.largestTableBytes >= kSideBySideBytes;
  if (mode == PlanMode::Auto && plan.largestTableBytes < kPlainBelowBytes) mode = PlanMode::Plain;
  plan.mode = mode;
  if (mode == PlanMode::Plain || q.statements.empty()) return plan;

  if (!q.ways.memberKeys.sql.empty()) plan.members = MemberSet::collect(db, q.ways.memberKeys, q.ways.memberLimit);
  plan.directFill = mode != PlanMode::FastButDirectFill;
  // The first statement fills a staged file from the query's tables alone.
  Way& first = plan.statements.front();
  if (!q.ways.groupScan.sql.empty()) {
    first = Way::GroupedCount;
  } else if (q.statements.front().hints.fill.fills() && plan.directFill) {
    // (an insert's by its ranked scan where it has one)
    first = Way::DirectFill;
  } else if (!q.ways.rankedScan.sql.empty()) {
    first = Way::RankedScan;
  }
  if (q.countStatement >= 0 && !plan.targetIndexed) {
    Way& count = plan.statements[static_cast<size_t>(q.countStatement)];
    if (q.kind == QueryKind::Insert && q.answerIsByproduct) {
      const std::string target =
          "t" + std::to_string(q.targetTable) + "." + store::quoteIdentifier(store::kRecordsTable);
      if (db.queryInt("SELECT NOT EXISTS (SELECT 1 FROM " + target + ")")) count = Way::Copy;
    } else if (q.kind == QueryKind::Change && !q.ways.rewrite.sql.empty() &&
               rewriteIsWorthIt(db, q, plan.members.get())) {
      count = Way::Rewrite;
      plan.rewrite = true;
      // The answer is then made from the target, by a fill of its own.
      if (plan.directFill && q.ways.answerFromTarget.hints.fill.fills()) {
        plan.statements.back() = Way::DirectFill;
      }
    }
  }
  return plan;
}

}  // namespace dbhost::query
