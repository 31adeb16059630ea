#include "query/ways/way_run.h"

#include <algorithm>
#include <string>

#include "common/parallel.h"
#include "query/query_connection.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

TableFacts readFacts(const CompiledQuery& q, store::Database& db) {
  TableFacts facts;
  for (size_t i = 0; i < q.tables.size(); ++i) {
    facts.largestTableBytes = std::max(facts.largestTableBytes, db.fileBytes("t" + std::to_string(i)));
  }
  if (q.targetTable >= 0) {
    facts.targetIndexed = db.queryInt("SELECT count(*) FROM t" + std::to_string(q.targetTable) +
                                      ".sqlite_schema WHERE type = 'index' AND tbl_name = '" +
                                      std::string(store::kRecordsTable) + "'") > 0;
  }
  facts.sideBySide = facts.largestTableBytes >= kSideBySideBytes;
  // A large query's staged files have their disk writes started while filled.
  if (facts.largestTableBytes >= parallel::kSplitBytes) facts.writer = store::StagedTable::Writer::EarlyWriteback;
  return facts;
}

}  // namespace

StagedFiles::StagedFiles(const CompiledQuery& q, file::FileSystem& files)
    : answer(q.answerFile, q.answerSchema, kPlain, files),
      byproduct(q.byproductFile.empty()
                    ? nullptr
                    : std::make_unique<store::StagedTable>(q.byproductFile, q.byproductSchema, kPlain, files)) {}

WayRun::WayRun(const CheckedQuery& checked, const CompiledQuery& q, const WaySwitches& switches,
               file::FileSystem& files)
    : checked(checked),
      q(q),
      switches(switches),
      tuning(switches.tuning),
      files(files),
      staged(q, files),
      db(connect(&rank, kCacheKiB, parallel::sorterHelpers(parallel::poolThreads()))),
      byIn_(compileWays(checked, q, /*linkBySet=*/false)),
      made_(q.statements.size(), false) {
  if (switches.editSql) switches.editSql(byIn_);
  facts = readFacts(q, db);
  // A small table's sorts are quicker without helper threads.
  if (!facts.sideBySide) db.exec("PRAGMA threads = " + std::to_string(parallel::sorterHelpers(1)));
  if (facts.writer == store::StagedTable::Writer::EarlyWriteback) {
    staged.answer.writeBackEarly();
    if (staged.byproduct) staged.byproduct->writeBackEarly();
  }
  result.ways.assign(q.statements.size(), Way::Plain);
}

const WaySql& WayRun::sqlBySet() const {
  if (!bySet_) {
    bySet_ = compileWays(checked, q, /*linkBySet=*/true);
    if (switches.editSql) switches.editSql(*bySet_);
  }
  return *bySet_;
}

bool WayRun::allMade() const { return std::all_of(made_.begin(), made_.end(), [](bool m) { return m; }); }

void WayRun::made(std::size_t i, Way way, std::int64_t rows) {
  made_[i] = true;
  result.ways[i] = way;
  // The first statement fills the by-product: the records inserted, or
  // those that change (as many as the UPDATE changes).
  if (i == 0 && staged.byproduct) result.affectedRecords = rows;
}

store::Database WayRun::connect(RankState* rankState, int cacheKiB, int sortHelpers) const {
  std::vector<FunctionRegistrar> functions{registerMemberFunction};
  if (rankState) functions.push_back([rankState](sqlite3* raw) { registerRankFunction(raw, rankState); });
  store::Database db = openQueryConnection(q, cacheKiB, sortHelpers, functions);
  // The table changed in place syncs as SQLite does by default, unless its
  // folder's flushes are put off to the end of the work.
  if (q.targetTable >= 0) {
    store::setSyncs(db, "t" + std::to_string(q.targetTable), q.tables[static_cast<std::size_t>(q.targetTable)], "FULL");
  }
  return db;
}

}  // namespace dbhost::query
