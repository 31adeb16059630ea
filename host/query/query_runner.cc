#include "query/query_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "common/parallel.h"
#include "dbhost/error.h"
#include "query/query_params.h"
#include "query/query_plan.h"
#include "query/ways/direct_fill.h"
#include "query/ways/group_counter.h"
#include "query/ways/member_set.h"
#include "query/ways/table_copy.h"
#include "query/ways/table_rewrite.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

void attach(store::Database& db, const std::filesystem::path& file, const std::string& schema) {
  // The file name is a bound value; the schema name is the runner's own.
  store::Statement stmt = db.prepare("ATTACH DATABASE ?1 AS " + store::quoteIdentifier(schema));
  stmt.bindText(1, file.string());
  stmt.run();
}

// A staged file attached under `schema`: it is thrown away on failure, so it
// needs no journal and no syncs until its commit.
void attachStaged(store::Database& db, const store::StagedTable& staged, std::string_view schema) {
  const std::string s(schema);
  attach(db, staged.path(), s);
  db.exec("PRAGMA " + s + ".journal_mode = OFF; PRAGMA " + s + ".synchronous = OFF; PRAGMA " + s +
          ".cache_size = -16384");
}

// Runs `s` on `db`, testing a link by `members` where it has one (null:
// by its IN).
void runStatement(store::Database& db, const SqlStatement& s, const MemberSet* members = nullptr) {
  store::Statement stmt = db.prepare(s.sql);
  bindParams(stmt, s);
  bindMemberSet(stmt, s, members);
  stmt.run();
}

// Page cache per attached table: the main connection reads a table in
// several passes; a connection filling one staged file beside others reads
// it once.
constexpr int kCacheKiB = 65536;
constexpr int kWorkerCacheKiB = 16384;
// A reader of one range of a direct fill passes over its pages once: many
// of them with small caches keep the fill's memory flat on a large table.
constexpr int kReaderCacheKiB = 2048;

// Threads. SQLite's sorter starts helpers of its own (PRAGMA threads) on
// every connection that sorts, on top of the readers of a direct fill and
// the stretches of a grouped count: so they share one budget, the pool
// (parallel::poolThreads()), instead of each adding its own. A connection
// sorts only while no fill of it reads in ranges (a range's SELECT runs in
// position order, and a fill's writer does not sort), so a connection with
// the whole pool may have up to poolThreads() - 1 sorter helpers (at most
// kSortHelpers), its sorts running beside its own thread, and its fills
// poolThreads() readers beside their writer. Jobs side by side each have an
// equal share of the pool, rounded up (three jobs on a pool of eight have
// three each, nine readers beside three writers): rounded down, a share of
// two leaves the writers waiting on their readers. Readers of ranges and
// stretches of a grouped count do not sort, and have no helpers.
constexpr int kSortHelpers = 4;

// The part of the pool for each of `jobs` side by side: at least 1.
int shareOf(int jobs) {
  jobs = std::max(jobs, 1);
  return (parallel::poolThreads() + jobs - 1) / jobs;
}

// The readers of a direct fill that has `threads` threads of the pool.
int readersOf(const CompiledQuery& q, int threads) {
  return q.ways.fillReaders > 0 ? std::min(q.ways.fillReaders, threads) : threads;
}

// Sorter helpers for a connection that has `threads` threads of the pool.
int sortHelpersFor(int threads) { return std::clamp(threads - 1, 0, kSortHelpers); }

// A connection for running a compiled query: each table file attached once
// as t0, t1, ..., with a page cache of `cacheKiB` each, up to `sortHelpers`
// threads beside its own for its sorts, and the query's SQL functions
// registered (`rankState` may be null where no statement numbers records).
store::Database openConnection(const CompiledQuery& q, RankState* rankState, int cacheKiB, int sortHelpers) {
  store::Database db(":memory:", store::Database::Mode::Create);
  registerQueryFunctions(db.raw(), rankState);
  registerMemberFunction(db.raw());
  // Sorts (GROUP BY, windows) share their work with helper threads. The
  // sorter sizes its in-memory runs by the main database's cache: small runs
  // stay in the processor's caches and are merged from temporary files, which
  // is faster than one large run and keeps memory flat on a large table.
  db.exec("PRAGMA threads = " + std::to_string(sortHelpers) + "; PRAGMA main.cache_size = -512");
  for (size_t i = 0; i < q.tables.size(); ++i) {
    const std::string schema = "t" + std::to_string(i);
    attach(db, q.tables[i], schema);
    db.exec("PRAGMA " + schema + ".cache_size = -" + std::to_string(cacheKiB));
  }
  return db;
}

// A fill's readers: the query's connections, with small caches and no
// sorter helpers.
std::function<RowReader()> plainReaders(const CompiledQuery& q) {
  return [&q] { return RowReader{{}, openConnection(q, nullptr, kReaderCacheKiB, 0)}; };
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
                  const Schema& fields, const SqlStatement& statement, const MemberSet* members, const QueryPlan& plan,
                  int threads) {
  store::Database db = openConnection(q, nullptr, kWorkerCacheKiB, plan.sideBySide ? sortHelpersFor(threads) : 0);
  if (plan.directFill && !statement.select.empty()) {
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
  parallel::runJobs(static_cast<int>(jobs.size()), [&](int i) { jobs[static_cast<size_t>(i)](); });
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

// With DBHOST_TRACE_SQL set, one line per query on stderr with the ways
// that made its statements.
// `started`: when the run began, for its time on the line.
void traceWays(const std::string& answerName, const RunResult& result, std::chrono::steady_clock::time_point started) {
  const char* trace = std::getenv("DBHOST_TRACE_SQL");
  if (!trace || !*trace) return;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "dbhost: plan %s: %s%s, %.1f ms\n", answerName.c_str(), describeWays(result.ways).c_str(),
               result.memberSet ? " (link by member set)" : "", ms);
}

std::string records(std::string_view schema) {
  return std::string(schema) + "." + store::quoteIdentifier(store::kRecordsTable);
}

}  // namespace

RunResult QueryRunner::run(const CompiledQuery& q, const std::string& answerName, PlanMode mode) {
  const auto fail = [&](const std::string& what) { return Error("query " + answerName + ": " + what); };
  const auto started = std::chrono::steady_clock::now();
  try {
    std::set<std::filesystem::path> written{q.answerFile.parent_path()};
    if (!q.byproductFile.empty()) written.insert(q.byproductFile.parent_path());
    if (q.targetTable >= 0) written.insert(q.tables[static_cast<size_t>(q.targetTable)].parent_path());
    for (const auto& dir : written) catalog_.lockForWrite(dir);
    for (const auto& file : q.tables) {
      if (!written.count(file.parent_path())) catalog_.lockForRead(file.parent_path());
    }

    // Plain writers until the plan says how large the fill is.
    constexpr auto kPlain = store::StagedTable::Writer::Plain;
    store::StagedTable answer(q.answerFile, q.answerSchema, kPlain, catalog_.files());
    std::unique_ptr<store::StagedTable> byproduct;
    if (!q.byproductFile.empty()) {
      byproduct = std::make_unique<store::StagedTable>(q.byproductFile, q.byproductSchema, kPlain, catalog_.files());
    }
    // The target written anew (a change of much of it, an insert into an
    // empty table), renamed over it with the other staged files.
    std::unique_ptr<store::StagedTable> replacement;
    bool replacementIsByproduct = false;
    const std::filesystem::path targetFile =
        q.targetTable >= 0 ? q.tables[static_cast<size_t>(q.targetTable)] : std::filesystem::path();
    const std::string target = q.targetTable >= 0 ? records("t" + std::to_string(q.targetTable)) : "";

    RunResult result;
    bool sideBySide = true;  // as the plan says
    {
      RankState rankState;
      store::Database db = openConnection(q, &rankState, kCacheKiB, sortHelpersFor(parallel::poolThreads()));
      const QueryPlan plan = planQuery(q, db, mode);
      // A small table's sorts are quicker without helper threads.
      sideBySide = plan.sideBySide;
      // A large query's staged files have their disk writes started while filled.
      const auto writer = plan.largestTableBytes >= parallel::kSplitBytes ? store::StagedTable::Writer::EarlyWriteback
                                                                           : store::StagedTable::Writer::Plain;
      if (writer == store::StagedTable::Writer::EarlyWriteback) {
        answer.writeBackEarly();
        if (byproduct) byproduct->writeBackEarly();
      }
      if (!sideBySide) db.exec("PRAGMA threads = 0");
      // The ways that ran, the plain way where a chosen way declined.
      std::vector<Way>& ran = result.ways;
      ran.assign(q.statements.size(), Way::Plain);
      // The keys of a change's link, read once and shared by every statement
      // that tests it, on this connection and those beside it; null when the
      // query has no such link, the plan tests it by its IN, or its keys are
      // too many.
      const std::unique_ptr<const MemberSet> members =
          plan.memberSet ? MemberSet::collect(db, q.ways.memberKeys, q.ways.memberLimit) : nullptr;
      result.memberSet = members != nullptr;

      if (plan.rewrite && rewriteIsWorthIt(db, q, members.get(), targetFile)) {
        // Nothing changes in place: the table is written anew, beside
        // CHANGED.DB and the answer, each on a connection of its own.
        // CHANGED.DB has as many records as change.
        db.close();
        replacement = std::make_unique<store::StagedTable>(targetFile, q.answerSchema, writer, catalog_.files());
        std::vector<Way> fills(3, Way::Plain);
        // Three jobs side by side share the pool; one after another, each
        // has it whole.
        const int share = plan.sideBySide ? shareOf(3) : parallel::poolThreads();
        runSideBySide(
            {
            [&] {
              fills[0] = fillStaged(q, *replacement, kRewriteSchema, q.answerSchema, q.ways.rewrite, members.get(), plan, share).way;
            },
            [&] {
              const Filled f =
                  fillStaged(q, *byproduct, kByproductSchema, q.byproductSchema, q.statements.front(), members.get(), plan, share);
              result.affectedRecords = f.rows;
              fills[1] = f.way;
            },
            [&] {
              const Filled f = fillStaged(q, answer, kAnswerSchema, q.answerSchema, q.ways.answerFromTarget, members.get(), plan, share);
              result.answerRecords = f.rows;
              fills[2] = f.way;
            },
            },
            plan.sideBySide);
        ran[0] = fills[1];
        ran[static_cast<size_t>(q.countStatement)] = Way::Rewrite;
        if (q.statements.size() > 2) ran[2] = fills[2];
      }

      if (db.isOpen()) {
        // A write in place keeps its statement journal in memory, as it
        // always has; a select's sorts keep to temporary files.
        if (q.kind != QueryKind::Select) db.exec("PRAGMA temp_store = MEMORY");
        // The first statement fills a staged file from the query's tables
        // alone: its rows may go into the file directly, before the file is
        // attached.
        std::optional<std::int64_t> firstWritten;
        if (plan.statements.front() == Way::DirectFill) {
          const bool select = q.kind == QueryKind::Select;
          // An insert's records numbered by the rank where it has one.
          const SqlStatement& first = q.ways.rankedScan.sql.empty() ? q.statements.front() : q.ways.rankedScan;
          DirectFill fill{&first, select ? &q.answerSchema : &q.byproductSchema,
                          select ? answer.path() : byproduct->path(), members.get(), [&q] {
                            // Each reader's rank function counts on its own.
                            auto state = std::make_shared<RankState>();
                            store::Database reader = openConnection(q, state.get(), kReaderCacheKiB, 0);
                            return RowReader{[state] { return !state->outOfOrder; }, std::move(reader)};
                          }};
          fill.splitBytes = q.ways.splitBytes;
          fill.rangeBytes = q.ways.fillRangeBytes;
          fill.files = &catalog_.files();
          fill.readers = readersOf(q, parallel::poolThreads());
          if (first.rankedPositions) {
            fill.rankBase = db.queryInt("SELECT coalesce(max(" + store::quoteIdentifier(store::kPosColumn) +
                                             "), 0) FROM " + target);
          }
          rankState = RankState{};
          firstWritten = fillDirectly(db, fill, [&] { return !rankState.outOfOrder; });
          if (firstWritten) ran[0] = Way::DirectFill;
        }
        attachStaged(db, answer, kAnswerSchema);
        if (byproduct) attachStaged(db, *byproduct, kByproductSchema);
        // Deferred: a table only read takes a shared lock, so that another
        // program's write transaction on it does not stop the query; a
        // table written takes its write lock at its first write.
        store::Transaction tx(db, /*immediate=*/false);
        // A grouped count is counted here rather than sorted by SQL, unless
        // its groups are too many.
        const bool counted = plan.statements.front() == Way::GroupedCount &&
                             countGroups(db, q, [&] { return openConnection(q, nullptr, kWorkerCacheKiB, 0); }).has_value();
        if (counted) ran[0] = Way::GroupedCount;
        for (size_t i = 0; i < q.statements.size() && !counted; ++i) {
          const int index = static_cast<int>(i);
          if (index == 0 && firstWritten) {
            if (byproduct) result.affectedRecords = *firstWritten;
            continue;
          }
          if (index == 0 && plan.mode != PlanMode::Plain && !q.ways.rankedScan.sql.empty()) {
            // Numbered by the rank over the scan where the rows came in
            // order; else by the window of the statement itself.
            rankState = RankState{};
            runStatement(db, q.ways.rankedScan);
            const bool ranked = !rankState.outOfOrder;
            if (!ranked) {
              db.exec("DELETE FROM " + records(kByproductSchema));
              runStatement(db, q.statements[i]);
            }
            ran[i] = ranked ? Way::RankedScan : Way::Plain;
            result.affectedRecords = db.changes();
            continue;
          }
          if (plan.statements[i] == Way::Copy) {
            // An insert into an empty table: the new table is a copy of INSERTED.DB.
            replacement = std::make_unique<store::StagedTable>(targetFile, q.answerSchema, kPlain, catalog_.files());
            replacementIsByproduct = true;
            ran[i] = Way::Copy;
            continue;
          }
          runStatement(db, q.statements[i], members.get());
          // The first statement fills the by-product: the records inserted,
          // or those that change (as many as the UPDATE changes).
          if (index == 0 && byproduct) result.affectedRecords = db.changes();
        }
        result.answerRecords =
            q.answerIsByproduct ? result.affectedRecords : db.queryInt("SELECT count(*) FROM " + records(kAnswerSchema));
        tx.commit();
      }
    }
    // The files are complete and no connection holds them.
    if (q.answerIsByproduct) {
      // Side by side, each file flushed by its job; else their commits
      // flush them.
      const bool flush = sideBySide;
      std::vector<std::function<void()>> copies{[&] { if (flush) flushFile(byproduct->path(), catalog_.files()); },
                                                [&] { copyTableFile(byproduct->path(), answer.path(), flush, catalog_.files()); }};
      if (replacementIsByproduct) {
        copies.push_back([&] { copyTableFile(byproduct->path(), replacement->path(), flush, catalog_.files()); });
      }
      runSideBySide(copies, flush);
    }
    // The changes are committed; the staged tables take their places.
    store::StagedTable::commitAll({replacement.get(), byproduct.get(), &answer}, &catalog_.disposal());
    traceWays(answerName, result, started);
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
