// The state of one run of a compiled query that its ways share: the query
// and its ways' SQL, the facts of its tables, the run's connection and
// staged files, the link's keys once collected, and what has been made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file/file_system.h"
#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/ways/member_set.h"
#include "query/ways/ranked_scan.h"
#include "query/ways/way.h"
#include "query/ways/way_sql.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"

namespace dbhost::query {

// The staged files of a run: the answer, the by-product (insert and change)
// and the target written anew (a change of much of it, an insert into an
// empty table), renamed over their targets together once all are complete.
struct StagedFiles {
  StagedFiles(const CompiledQuery& q, file::FileSystem& files);

  // Plain writers until the facts say how large the fill is.
  static constexpr auto kPlain = store::StagedTable::Writer::Plain;
  store::StagedTable answer;
  std::unique_ptr<store::StagedTable> byproduct;
  std::unique_ptr<store::StagedTable> replacement;
  bool replacementIsByproduct = false;  // the copy way: a copy of INSERTED.DB
};

// Facts of the query's tables, read once before any way is chosen.
struct TableFacts {
  std::int64_t largestTableBytes = 0;
  bool targetIndexed = false;  // a target with an index is never written anew or copied
  // Staged files filled and flushed on threads side by side, and sorts
  // with helper threads: from kSideBySideBytes.
  bool sideBySide = false;
  store::StagedTable::Writer writer = store::StagedTable::Writer::Plain;
};

class WayRun {
 public:
  // Opens the run's connection and reads the tables' facts. REQUIRES: the
  // arguments outlive the run. Throws dbhost::Error.
  WayRun(const CheckedQuery& checked, const CompiledQuery& q, const WaySwitches& switches, file::FileSystem& files);

  const CheckedQuery& checked;
  const CompiledQuery& q;
  const WaySwitches& switches;
  const WayTuning& tuning;
  file::FileSystem& files;
  TableFacts facts;
  StagedFiles staged;
  RankState rank;        // of the run's connection's rank function
  store::Database db;    // the run's connection; closed by a way that runs alone
  std::unique_ptr<const MemberSet> members;  // the link's keys, once collected
  RunResult result;

  // The ways' SQL in force: with the link tested by the set once it is
  // collected, else by IN.
  const WaySql& sql() const { return members ? sqlBySet() : byIn_; }
  // The same with the link by the set, which the link's keys come from.
  const WaySql& sqlBySet() const;
  bool on(Way way) const { return switches.on(way); }
  bool isMade(std::size_t i) const { return made_[i]; }
  bool allMade() const;
  // Notes that `way` made statement `i`, which wrote `rows` records.
  void made(std::size_t i, Way way, std::int64_t rows);
  void note(std::string line) { result.reasons.push_back(std::move(line)); }

  // A connection beside the run's, with the query's tables and the ways'
  // functions (`rank` may be null), `cacheKiB` of cache per table and
  // `sortHelpers` sorter threads.
  store::Database connect(RankState* rank, int cacheKiB, int sortHelpers) const;

 private:
  WaySql byIn_;
  mutable std::optional<WaySql> bySet_;
  std::vector<bool> made_;
};

}  // namespace dbhost::query
