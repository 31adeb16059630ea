// Filling one staged file on a connection of its own, as the rewrite fills
// its three side by side: by the direct fill where it is on and the rows
// allow it, else by the statement's SQL in one transaction of that file.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "query/ways/direct_fill.h"
#include "query/ways/way_run.h"

namespace dbhost::query {

struct Filled {
  std::int64_t rows = 0;
  Way way = Way::Plain;  // Way::DirectFill, or the way of the SQL that ran
};

// What fills a staged file: `direct` filled directly, or else `bySql` run,
// which is the way `bySqlWay`.
struct FillBy {
  const WayStatement* direct = nullptr;
  const WayStatement* bySql = nullptr;
  Way bySqlWay = Way::Plain;
};

// Fills `staged` (records of `fields`, attached as `schema`) as `by` says,
// with `threads` threads of the pool, and flushes it where the run works
// side by side. Returns the rows written. Throws dbhost::Error.
Filled fillStaged(const WayRun& run, const store::StagedTable& staged, std::string_view schema, const Schema& fields,
                  const FillBy& by, int threads);

// A direct fill of `statement` into `file`, its readers from `openReader`
// (null: the statement's own connection only), as the run's limits say.
DirectFill directFillOf(const WayRun& run, const WayStatement& statement, const Schema& fields,
                        const std::filesystem::path& file, std::function<RowReader()> openReader, int threads);

// Runs the jobs side by side as one job set (parallel::runJobs: the error
// of the lowest failing job is rethrown once all have ended); without
// `sideBySide`, one after another on this thread, the first error stopping
// the rest.
void runSideBySide(const std::vector<std::function<void()>>& jobs, bool sideBySide);

}  // namespace dbhost::query
