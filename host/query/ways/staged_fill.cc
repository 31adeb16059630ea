/*
 * Fills one staged file on a connection opened for it alone. fillStaged tries the direct fill
 * first, and where that is off, does not apply or declines, attaches the file and runs the SQL in
 * a transaction. Both paths close the connection before the file is flushed, and both report which
 * way wrote the rows. runSideBySide lets several such fills run at once.
 */
#include "query/ways/staged_fill.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/parallel.h"
#include "query/query_connection.h"
#include "query/ways/table_copy.h"

namespace dbhost::query {

// The result points at statement, fields, the run's member set and its files without owning them,
// so all of these must outlive the fill.
DirectFill directFillOf(const WayRun& run, const WayStatement& statement, const Schema& fields,
                        const std::filesystem::path& file, std::function<RowReader()> openReader, int threads) {
  DirectFill fill{&statement, &fields, file, run.members.get(), std::move(openReader)};
  fill.splitBytes = run.tuning.splitBytes;
  fill.rangeBytes = run.tuning.fillRangeBytes;
  fill.files = &run.files;
  // A fillReaders of 0 means as many readers as threads; 8 with 4 threads gives 4.
  fill.readers = run.tuning.fillReaders > 0 ? std::min(run.tuning.fillReaders, threads) : threads;
  return fill;
}

Filled fillStaged(const WayRun& run, const store::StagedTable& staged, std::string_view schema, const Schema& fields,
                  const FillBy& by, int threads) {
  // Sorter helpers are sized by this fill's share of threads when fills run side by side, and by 1
  // otherwise.
  store::Database db =
      run.connect(nullptr, kWorkerCacheKiB, parallel::sorterHelpers(run.facts.sideBySide ? threads : 1));
  if (run.on(Way::DirectFill) && by.direct && by.direct->hints.fill.fills()) {
    // A fill's readers: the query's connections, with small caches and no
    // sorter helpers.
    const DirectFill fill = directFillOf(run, *by.direct, fields, staged.path(),
                                         [&run] { return RowReader{{}, run.connect(nullptr, kReaderCacheKiB, 0)}; },
                                         threads);
    // An empty result means the fill declined, and control falls through to the SQL on the same
    // connection; zero rows written is still a success.
    if (const std::optional<std::int64_t> written = fillDirectly(db, fill)) {
      db.close();
      if (run.facts.sideBySide) flushFile(staged.path(), staged.files());
      return {*written, Way::DirectFill};
    }
  }
  // Attached only now, because the direct fill is handed the file's path and works without the
  // attachment.
  attachStaged(db, staged, schema);
  store::Transaction tx(db, /*immediate=*/false);
  runWayStatement(db, *by.bySql, run.members.get());
  // Read before any other statement can change the connection's count.
  const std::int64_t changed = db.changes();
  tx.commit();
  db.close();
  if (run.facts.sideBySide) flushFile(staged.path(), staged.files());
  return {changed, by.bySqlWay};
}

void runSideBySide(const std::vector<std::function<void()>>& jobs, bool sideBySide) {
  if (!sideBySide) {
    for (const auto& job : jobs) job();
    return;
  }
  parallel::runJobs(static_cast<int>(jobs.size()), [&](int i) { jobs[static_cast<size_t>(i)](); }, "side-by-side statements");
}

}  // namespace dbhost::query
