#include "query/ways/way.h"

#include "query/ways/statement_ways.h"

namespace dbhost::query {

std::string_view wayName(Way way) {
  switch (way) {
    case Way::Plain: return "plain";
    case Way::DirectFill: return "direct fill";
    case Way::GroupedCount: return "grouped count";
    case Way::RankedScan: return "ranked scan";
    case Way::Rewrite: return "rewrite";
    case Way::Copy: return "copy";
    case Way::MemberSet: return "member set";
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

const std::vector<const QueryWay*>& queryWays() {
  // Within a phase, the first way that makes a statement makes it: the
  // grouped count and the ranked scan before the plain SQL they replace,
  // the member set's SQL before the plain SQL's IN.
  static const std::vector<const QueryWay*> ways{&memberKeysWay(),   &rewriteWay(),    &directFillWay(),
                                                 &groupedCountWay(), &rankedScanWay(), &copyWay(),
                                                 &memberTestWay(),   &plainWay()};
  return ways;
}

}  // namespace dbhost::query
