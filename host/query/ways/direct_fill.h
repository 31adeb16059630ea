// Filling a staged table from a compiled INSERT ... SELECT without SQL's
// insert: the SELECT runs, and its rows are laid into the staged file's
// pages directly (store/table_tree_writer.h). On a large table the SELECT
// runs over ranges of its table's positions on several connections side by
// side, and the rows are written in the order of the ranges: SQL's insert
// writes one record at a time on one thread.
//
// The rows are written only as the INSERT would store them: positions that
// rise, and each value already of its column's storage class (text for a
// TEXT column, a number for REAL, an integer for INTEGER, or blank). Any
// other row, which the INSERT would convert or refuse, and any failure of
// the SELECT, stops the direct fill and leaves the staged table empty, for
// the statement itself to fill (and to report what it reports); an insert's
// INSERTED.DB, filled directly by the ranked scan's SQL, then goes to the
// ranked scan by SQL first (ways/ranked_scan.h).
//
// The statement's hints.fill tells where its SELECT starts and which fields
// its columns fill, and its hints.range how its table may be read in ranges
// (ways/way_hints.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/parallel.h"
#include "dbhost/field_type.h"
#include "file/file_system.h"
#include "query/ways/member_set.h"
#include "query/ways/way.h"
#include "query/ways/way_hints.h"
#include "store/sqlite_db.h"

namespace dbhost::query {

// A connection for reading one part of the rows: the query's tables
// attached and its SQL functions registered, with `inOrder` telling after
// its last row whether the rows it read came as the statement requires.
struct RowReader {
  std::function<bool()> inOrder;  // may hold state of `db`'s functions
  store::Database db;
};

struct DirectFill {
  const WayStatement* insert = nullptr;  // REQUIRES: insert->hints.fill.fills()
  const Schema* schema = nullptr;        // of the staged table's records
  std::filesystem::path file;            // the staged table, empty, attached nowhere
  const MemberSet* members = nullptr;    // for the statement's link; may be null
  // Opens a reader for a range; null: the rows are read on `db` alone.
  std::function<RowReader()> openReader;
  // With insert->hints.fill.rankedPositions: the target's last position.
  std::int64_t rankBase = 0;
  // Read in ranges from a table of this size, each of about rangeBytes, by
  // at most `readers` readers beside the writer.
  std::int64_t splitBytes = parallel::kSplitBytes;
  std::int64_t rangeBytes = kFillRangeBytes;
  file::FileSystem* files = &file::realFileSystem();  // where the staged table's pages are written
  int readers = parallel::poolThreads();
};

// Runs the SELECT of `fill.insert` on `db` (or, over a large table, on
// readers side by side) and writes its rows into the staged file. `inOrder`
// as for RowReader, for the rows read on `db`. Returns the number of
// records written, or nullopt when the rows cannot be written directly, the
// file then left as it was. Throws dbhost::Error when a write fails.
std::optional<std::int64_t> fillDirectly(store::Database& db, const DirectFill& fill,
                                         const std::function<bool()>& inOrder = {});

}  // namespace dbhost::query
