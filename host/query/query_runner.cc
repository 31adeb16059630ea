#include "query/query_runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "common/parallel.h"
#include "common/process_io.h"
#include "dbhost/error.h"
#include "query/query_connection.h"
#include "query/query_plan.h"
#include "query/ways/direct_fill.h"
#include "query/ways/group_counter.h"
#include "query/ways/member_set.h"
#include "query/ways/ranked_scan.h"
#include "query/ways/table_copy.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

// A fill's readers: the query's connections, with small caches and no
// sorter helpers.
std::function<RowReader()> plainReaders(const CompiledQuery& q) {
  return [&q] { return RowReader{{}, openQueryConnection(q, nullptr, kReaderCacheKiB, 0)}; };
}

// Runs `statement`, which fills `staged` (records of `fields`, attached as
// `schema`), on a connection of its own, and flushes the file; returns the
// rows the statement wrote. An INSERT ... SELECT has its rows written into
// the file directly where they allow it; else the statement runs in one
// transaction of that file. `members` as for runStatement.
struct Filled {
  std::int64_t rows = 0;
  Way way = Way::Plain;
};

// `threads`: the part of the pool the fill has.
Filled fillStaged(const CompiledQuery& q, const store::StagedTable& staged, std::string_view schema,
                  const Schema& fields, const SqlStatement& statement, const QueryPlan& plan, int threads) {
  const MemberSet* members = plan.members.get();
  store::Database db = openQueryConnection(q, nullptr, kWorkerCacheKiB, parallel::sorterHelpers(plan.sideBySide ? threads : 1));
  if (plan.directFill && statement.hints.fill.fills()) {
    DirectFill fill{&statement, &fields, staged.path(), members, plainReaders(q)};
    fill.splitBytes = q.ways.splitBytes;
    fill.rangeBytes = q.ways.fillRangeBytes;
    fill.files = &staged.files();
    fill.readers = readersOf(q, threads);
    if (const std::optional<std::int64_t> written = fillDirectly(db, fill)) {
      db.close();
      if (plan.sideBySide) flushFile(staged.path(), staged.files());
      return {*written, Way::DirectFill};
    }
  }
  attachStaged(db, staged, schema);
  store::Transaction tx(db, /*immediate=*/false);
  runStatement(db, statement, members);
  const std::int64_t changed = db.changes();
  tx.commit();
  db.close();
  if (plan.sideBySide) flushFile(staged.path(), staged.files());
  return {changed, Way::Plain};
}

// Runs the jobs side by side as one job set (parallel::runJobs: the error
// of the lowest failing job is rethrown once all have ended); without
// `sideBySide`, one after another on this thread, the first error stopping
// the rest.
void runSideBySide(const std::vector<std::function<void()>>& jobs, bool sideBySide) {
  if (!sideBySide) {
    for (const auto& job : jobs) job();
    return;
  }
  parallel::runJobs(static_cast<int>(jobs.size()), [&](int i) { jobs[static_cast<size_t>(i)](); }, "side-by-side statements");
}

// The table of `q` that another program holds locked, found by trying each
// without waiting: a write lock on the table written, a read of the others;
// empty when none is locked (any longer).
std::string lockedTable(const CompiledQuery& q) {
  for (size_t i = 0; i < q.tables.size(); ++i) {
    const bool written = static_cast<int>(i) == q.targetTable;
    try {
      store::Database db(q.tables[i], written ? store::Database::Mode::ReadWrite : store::Database::Mode::ReadOnly);
      sqlite3_busy_timeout(db.raw(), 0);
      if (written) {
        store::Transaction tx(db);
      } else {
        db.queryInt("SELECT count(*) FROM sqlite_schema");
      }
    } catch (const Error&) {
      return q.tables[i].filename().string();
    }
  }
  return {};
}

bool tracing() {
  const char* trace = std::getenv("DBHOST_TRACE_SQL");
  return trace && *trace;
}

// With DBHOST_TRACE_SQL set, one line per query on stderr with the ways
// that made its statements, the query's time and what the process wrote
// meanwhile (`before`: the counters when the run began).
// `started`: when the run began, for its time on the line.
void traceWays(const std::string& answerName, const RunResult& result, std::chrono::steady_clock::time_point started,
               const common::ProcessIo& before) {
  if (!tracing()) return;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const common::ProcessIo now = common::processIo();
  std::fprintf(stderr, "dbhost: plan %s: %s%s, %.3f ms, wrote %.3f MB\n", answerName.c_str(),
               describeWays(result.ways).c_str(), result.memberSet ? " (link by member set)" : "", ms,
               static_cast<double>(now.writeBytes - before.writeBytes) / 1e6);
}

// The staged files of a run: the answer, the by-product (insert and change)
// and the target written anew (a change of much of it, an insert into an
// empty table), renamed over their targets together once all are complete.
struct StagedFiles {
  StagedFiles(const CompiledQuery& q, file::FileSystem& files)
      : answer(q.answerFile, q.answerSchema, kPlain, files),
        byproduct(q.byproductFile.empty()
                      ? nullptr
                      : std::make_unique<store::StagedTable>(q.byproductFile, q.byproductSchema, kPlain, files)) {}

  // Plain writers until the plan says how large the fill is.
  static constexpr auto kPlain = store::StagedTable::Writer::Plain;
  store::StagedTable answer;
  std::unique_ptr<store::StagedTable> byproduct;
  std::unique_ptr<store::StagedTable> replacement;
  bool replacementIsByproduct = false;  // the copy way: a copy of INSERTED.DB
};

// The rewrite way: nothing changes in place; the target is written anew
// beside CHANGED.DB (as many records as change) and the answer, each on a
// connection of its own.
void runRewrite(const CompiledQuery& q, const QueryPlan& plan, StagedFiles& staged, store::StagedTable::Writer writer,
                file::FileSystem& files, RunResult& result) {
  staged.replacement = std::make_unique<store::StagedTable>(q.tables[static_cast<size_t>(q.targetTable)],
                                                            q.answerSchema, writer, files);
  std::vector<Way> fills(3, Way::Plain);
  // Three jobs side by side share the pool; one after another, each has it
  // whole.
  const int share = plan.sideBySide ? shareOf(3) : parallel::poolThreads();
  runSideBySide(
      {
          [&] { fills[0] = fillStaged(q, *staged.replacement, kRewriteSchema, q.answerSchema, q.ways.rewrite, plan, share).way; },
          [&] {
            const Filled f = fillStaged(q, *staged.byproduct, kByproductSchema, q.byproductSchema, q.statements.front(), plan, share);
            result.affectedRecords = f.rows;
            fills[1] = f.way;
          },
          [&] {
            const Filled f = fillStaged(q, staged.answer, kAnswerSchema, q.answerSchema, q.ways.answerFromTarget, plan, share);
            result.answerRecords = f.rows;
            fills[2] = f.way;
          },
      },
      plan.sideBySide);
  result.ways[0] = fills[1];
  result.ways[static_cast<size_t>(q.countStatement)] = Way::Rewrite;
  if (q.statements.size() > 2) result.ways[2] = fills[2];
}

// The direct fill of the first statement, which fills a staged file from
// the query's tables alone: its rows go into the file before the file is
// attached. Returns the records written, or nullopt where the fill declined.
std::optional<std::int64_t> fillFirstDirectly(store::Database& db, RankState& rankState, const CompiledQuery& q,
                                              const QueryPlan& plan, StagedFiles& staged, file::FileSystem& files) {
  const bool select = q.kind == QueryKind::Select;
  // An insert's records numbered by the rank where it has one.
  const SqlStatement& first = q.ways.rankedScan.sql.empty() ? q.statements.front() : q.ways.rankedScan;
  DirectFill fill{&first, select ? &q.answerSchema : &q.byproductSchema,
                  select ? staged.answer.path() : staged.byproduct->path(), plan.members.get(), [&q] {
                    // Each reader's rank function counts on its own.
                    auto state = std::make_shared<RankState>();
                    store::Database reader = openQueryConnection(q, state.get(), kReaderCacheKiB, 0);
                    return RowReader{[state] { return !state->outOfOrder; }, std::move(reader)};
                  }};
  fill.splitBytes = q.ways.splitBytes;
  fill.rangeBytes = q.ways.fillRangeBytes;
  fill.files = &files;
  fill.readers = readersOf(q, parallel::poolThreads());
  if (first.hints.fill.rankedPositions) fill.rankBase = rankBase(db, q);
  rankState = RankState{};
  return fillDirectly(db, fill, [&] { return !rankState.outOfOrder; });
}

// The statements in one transaction of `db`, each by the way the plan gives
// it, or by what runs where that way declines.
void runInPlace(store::Database& db, RankState& rankState, const CompiledQuery& q, const QueryPlan& plan,
                StagedFiles& staged, file::FileSystem& files, RunResult& result) {
  // A write in place keeps its statement journal in memory, as it always
  // has; a select's sorts keep to temporary files.
  if (q.kind != QueryKind::Select) db.exec("PRAGMA temp_store = MEMORY");
  const std::optional<std::int64_t> firstWritten =
      plan.statements.front() == Way::DirectFill ? fillFirstDirectly(db, rankState, q, plan, staged, files)
                                                 : std::nullopt;
  attachStaged(db, staged.answer, kAnswerSchema);
  if (staged.byproduct) attachStaged(db, *staged.byproduct, kByproductSchema);
  // Deferred: a table only read takes a shared lock, so that another
  // program's write transaction on it does not stop the query; a table
  // written takes its write lock at its first write.
  store::Transaction tx(db, /*immediate=*/false);

  // The first statement fills the by-product: the records inserted, or
  // those that change (as many as the UPDATE changes).
  const auto made = [&](size_t i, std::int64_t rows) {
    if (i == 0 && staged.byproduct) result.affectedRecords = rows;
  };
  const auto plainly = [&](size_t i) {
    runStatement(db, q.statements[i], plan.members.get());
    made(i, db.changes());
    return Way::Plain;
  };
  const auto rankedOrPlainly = [&](size_t i) {
    const std::optional<std::int64_t> ranked = runRankedScan(db, q, rankState);
    if (!ranked) return plainly(i);
    made(i, *ranked);
    return Way::RankedScan;
  };
  for (size_t i = 0; i < q.statements.size(); ++i) {
    Way& ran = result.ways[i];
    switch (plan.statements[i]) {
      case Way::DirectFill:
        if (firstWritten) {
          made(i, *firstWritten);
          ran = Way::DirectFill;
        } else {
          // An insert's records then numbered by the ranked scan.
          ran = q.ways.rankedScan.sql.empty() ? plainly(i) : rankedOrPlainly(i);
        }
        break;
      case Way::RankedScan: ran = rankedOrPlainly(i); break;
      case Way::GroupedCount:
        ran = countGroups(db, q, [&] { return openQueryConnection(q, nullptr, kWorkerCacheKiB, 0); })
                  ? Way::GroupedCount
                  : plainly(i);
        break;
      case Way::Copy:
        // An insert into an empty table: the new table is a copy of
        // INSERTED.DB, made once the transaction has committed.
        staged.replacement = std::make_unique<store::StagedTable>(q.tables[static_cast<size_t>(q.targetTable)],
                                                                  q.answerSchema, StagedFiles::kPlain, files);
        staged.replacementIsByproduct = true;
        ran = Way::Copy;
        break;
      default: ran = plainly(i); break;
    }
  }
  result.answerRecords = q.answerIsByproduct
                             ? result.affectedRecords
                             : db.queryInt("SELECT count(*) FROM " + std::string(kAnswerSchema) + "." +
                                           store::quoteIdentifier(store::kRecordsTable));
  tx.commit();
}

// An insert's answer, and its target in the copy way, as copies of the
// finished INSERTED.DB: side by side, each flushed by its job; else their
// commits flush them.
void copyInserted(StagedFiles& staged, bool sideBySide, file::FileSystem& files) {
  const std::filesystem::path& inserted = staged.byproduct->path();
  std::vector<std::function<void()>> copies{[&] { if (sideBySide) flushFile(inserted, files); },
                                            [&] { copyTableFile(inserted, staged.answer.path(), sideBySide, files); }};
  if (staged.replacementIsByproduct) {
    copies.push_back([&] { copyTableFile(inserted, staged.replacement->path(), sideBySide, files); });
  }
  runSideBySide(copies, sideBySide);
}

}  // namespace

RunResult QueryRunner::run(const CompiledQuery& q, const std::string& answerName, PlanMode mode) {
  const auto fail = [&](const std::string& what) { return Error("query " + answerName + ": " + what); };
  const auto started = std::chrono::steady_clock::now();
  const common::ProcessIo ioBefore = tracing() ? common::processIo() : common::ProcessIo{};
  try {
    std::set<std::filesystem::path> written{q.answerFile.parent_path()};
    if (!q.byproductFile.empty()) written.insert(q.byproductFile.parent_path());
    if (q.targetTable >= 0) written.insert(q.tables[static_cast<size_t>(q.targetTable)].parent_path());
    for (const auto& dir : written) catalog_.lockForWrite(dir);
    for (const auto& file : q.tables) {
      if (!written.count(file.parent_path())) catalog_.lockForRead(file.parent_path());
    }

    StagedFiles staged(q, catalog_.files());
    RunResult result;
    result.ways.assign(q.statements.size(), Way::Plain);
    bool sideBySide = true;  // as the plan says
    {
      RankState rankState;
      store::Database db = openQueryConnection(q, &rankState, kCacheKiB, parallel::sorterHelpers(parallel::poolThreads()));
      const QueryPlan plan = planQuery(q, db, mode);
      result.memberSet = plan.members != nullptr;
      // A small table's sorts are quicker without helper threads.
      sideBySide = plan.sideBySide;
      if (!sideBySide) db.exec("PRAGMA threads = " + std::to_string(parallel::sorterHelpers(1)));
      // A large query's staged files have their disk writes started while filled.
      const auto writer = plan.largestTableBytes >= parallel::kSplitBytes ? store::StagedTable::Writer::EarlyWriteback
                                                                           : store::StagedTable::Writer::Plain;
      if (writer == store::StagedTable::Writer::EarlyWriteback) {
        staged.answer.writeBackEarly();
        if (staged.byproduct) staged.byproduct->writeBackEarly();
      }
      if (plan.rewrite) {
        db.close();
        runRewrite(q, plan, staged, writer, catalog_.files(), result);
      } else {
        runInPlace(db, rankState, q, plan, staged, catalog_.files(), result);
      }
    }
    // The files are complete and no connection holds them.
    if (q.answerIsByproduct) copyInserted(staged, sideBySide, catalog_.files());
    // The changes are committed; the staged tables take their places.
    store::StagedTable::commitAll({staged.replacement.get(), staged.byproduct.get(), &staged.answer},
                                  &catalog_.disposal());
    traceWays(answerName, result, started, ioBefore);
    return result;
  } catch (const Error& e) {
    // SQLite's words for a file that another connection holds locked
    // past the wait for it.
    if (std::string_view(e.what()).find("database is locked") != std::string_view::npos) {
      const std::string table = lockedTable(q);
      throw fail((table.empty() ? std::string("a table of the query") : "table " + table) +
                 " is being written by another program: try again when it is done");
    }
    // SQLite's reason without the connection's words around it ("statement
    // failed on :memory:: division by zero" says only "division by zero").
    std::string_view what = e.what();
    for (std::string_view prefix : {"statement failed: ", "statement failed on :memory:: "}) {
      if (what.substr(0, prefix.size()) == prefix) what.remove_prefix(prefix.size());
    }
    throw fail(std::string(what));
  }
}

}  // namespace dbhost::query
