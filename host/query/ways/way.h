// A way of making statements of a compiled query: the plain way runs each
// statement's SQL as compiled; the fast ways of this folder make the same
// records by other means where the query's shape and its tables allow. Each
// way says whether it can make a statement of this query here (and why, or
// why not), makes it or declines as it runs (the rows turn out not to suit),
// and the runner (query/query_runner.h) tries the ways of a statement in
// order, the plain way last, which always applies.
//
// The ways can be switched off one by one with a mask, a bit per way: all
// off, every statement takes the plain way (what tests compare the fast
// ways with).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/parallel.h"

namespace dbhost::query {

enum class Way { Plain, DirectFill, GroupedCount, RankedScan, Rewrite, Copy, MemberSet };

// The way's name as the trace and the run's result give it ("direct fill").
std::string_view wayName(Way way);

// The fast ways, each as one bit; the plain way has none.
using WayMask = std::uint32_t;
constexpr WayMask wayBit(Way way) { return way == Way::Plain ? 0 : WayMask{1} << (static_cast<int>(way) - 1); }
inline constexpr Way kFastWays[] = {Way::DirectFill, Way::GroupedCount, Way::RankedScan,
                                    Way::Rewrite,    Way::Copy,         Way::MemberSet};
inline constexpr WayMask kAllWays = (WayMask{1} << std::size(kFastWays)) - 1;
inline constexpr WayMask kPlainOnly = 0;

// The table size below which every statement takes the plain way: there the
// fixed costs of a fast way (threads, files flushed side by side) outweigh
// what it saves.
inline constexpr std::int64_t kPlainBelowBytes = std::int64_t{256} << 10;

// The table size from which the runner works side by side: flushing several
// staged files at once pays already on a table of a few thousand records,
// where the disk's latency, not the work, is what a query waits for.
inline constexpr std::int64_t kSideBySideBytes = kPlainBelowBytes;

// The most groups the grouped count counts in memory: far more than the
// groups of a mailing (five-digit ZIPs), few enough that their counts stay
// a small part of the host's memory.
inline constexpr std::size_t kMaxCountedGroups = std::size_t{1} << 18;

// The most distinct keys of a change's link that the member set holds: far
// more than the five-digit ZIPs a mailing links on, few enough that their
// entries stay a small part of the host's memory.
inline constexpr std::size_t kMaxMemberKeys = std::size_t{1} << 18;

// A staged table filled directly from a table file large enough to split
// reads it in ranges of positions side by side, each of about
// kFillRangeBytes of the file: small ranges, so that the ranges read ahead
// of the writer hold little memory.
inline constexpr std::int64_t kFillRangeBytes = std::int64_t{1} << 20;

// The limits of the fast ways; tests lower them to reach a way's refusals
// and splits on small tables.
struct WayTuning {
  // Below it, the plain way for every statement (0: the ways whatever the
  // tables' sizes).
  std::int64_t plainBelowBytes = kPlainBelowBytes;
  std::size_t groupLimit = kMaxCountedGroups;
  std::size_t memberLimit = kMaxMemberKeys;
  // The table size from which the grouped count and the direct fill split
  // their scan over threads, the size of each range of a direct fill, and
  // the most readers of a direct fill (0: as many as its share of the pool).
  std::int64_t splitBytes = parallel::kSplitBytes;
  std::int64_t fillRangeBytes = kFillRangeBytes;
  int fillReaders = 0;
  // On a server: the share of a change's target that must change for the
  // target to be made anew (0: whenever a record changes).
  double serverRewriteShare = 0.5;
};

struct WaySql;

// Which ways a run may take, and their limits.
struct WaySwitches {
  WayMask ways = kAllWays;
  WayTuning tuning{};
  // Applied to the ways' SQL before the run: tests make a way's statement
  // misbehave to see it decline.
  std::function<void(WaySql&)> editSql;

  bool on(Way way) const { return way == Way::Plain || (ways & wayBit(way)) != 0; }
};

// What a way says of a statement: whether it can make it here, and why (or
// why not). A way that has nothing to do with the statement says nothing.
struct Fit {
  bool applies = false;
  std::string why;

  static Fit yes(std::string why) { return {true, std::move(why)}; }
  static Fit no(std::string why) { return {false, std::move(why)}; }
  static Fit unrelated() { return {}; }
  bool related() const { return applies || !why.empty(); }
};

// What a run made: its counts, per statement of the compiled query the way
// that made it, and the reasons behind the choices, a line each
// ("statement 1: grouped count: ...", "statement 1: not direct fill: ...",
// "link: member set: ...").
struct RunResult {
  long long answerRecords = 0;
  long long affectedRecords = 0;  // inserted or changed in place
  std::vector<Way> ways;
  bool memberSet = false;  // the link of a change was tested by the member set
  std::vector<std::string> reasons;
};

// "statement 1: direct fill, statement 2: plain" for the trace.
std::string describeWays(const std::vector<Way>& ways);

class WayRun;

class QueryWay {
 public:
  // When in the run a way makes its statements: before anything else, the
  // keys of a change's link; alone, on connections of its own in place of
  // the run's (the rewrite); into a staged file before the run's
  // transaction attaches it; within the run's transaction.
  enum class Phase { Link, Alone, Unattached, InTransaction };

  virtual ~QueryWay() = default;
  virtual Way way() const = 0;
  virtual Phase phase() const = 0;
  // Whether the way can make statement `i` of the run's query here.
  // REQUIRES: `i` indexes the compiled query's statements.
  virtual Fit fit(WayRun& run, std::size_t i) const = 0;
  // Makes statement `i` (the rewrite makes them all; the link's keys make
  // none, but are there for the statements that follow), noting it in
  // `run`. Returns false, having left the staged files as they were, when
  // it declined as it ran; `why` then says why. Throws dbhost::Error when a
  // statement or a file fails.
  virtual bool make(WayRun& run, std::size_t i, std::string& why) const = 0;
};

// The ways in the order the runner tries them, the plain way last.
const std::vector<const QueryWay*>& queryWays();

}  // namespace dbhost::query
