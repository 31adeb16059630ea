#include "query/query_runner.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "common/process_io.h"
#include "dbhost/error.h"
#include "query/query_connection.h"
#include "query/ways/staged_fill.h"
#include "query/ways/table_copy.h"
#include "query/ways/way_run.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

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

// With DBHOST_TRACE_SQL set, the ways that made the statements, the query's
// time (`started`: when the run began) and what the process wrote meanwhile
// (`before`: the counters when the run began), then the reasons.
void traceWays(const std::string& answerName, const RunResult& result, std::chrono::steady_clock::time_point started,
               const common::ProcessIo& before) {
  if (!tracing()) return;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const common::ProcessIo now = common::processIo();
  std::fprintf(stderr, "dbhost: plan %s: %s%s, %.3f ms, wrote %.3f MB\n", answerName.c_str(),
               describeWays(result.ways).c_str(), result.memberSet ? " (link by member set)" : "", ms,
               static_cast<double>(now.writeBytes - before.writeBytes) / 1e6);
  for (const std::string& reason : result.reasons) std::fprintf(stderr, "dbhost: way %s: %s\n", answerName.c_str(), reason.c_str());
}

std::string kib(std::int64_t bytes) { return std::to_string(bytes >> 10) + " KiB"; }

// Tries `way` on statement `i`, noting why it applies or not. Returns true
// when it made what it is for.
bool tryWay(WayRun& run, const QueryWay& way, size_t i, bool fastWaysOn) {
  // The link's keys serve every statement that tests the link.
  const std::string statement =
      way.phase() == QueryWay::Phase::Link ? std::string("link: ") : "statement " + std::to_string(i + 1) + ": ";
  const std::string name(wayName(way.way()));
  if (way.way() != Way::Plain && !fastWaysOn) return false;
  const Fit fit = way.fit(run, i);
  if (!fit.related()) return false;
  if (!run.on(way.way())) return false;
  if (!fit.applies) {
    run.note(statement + "not " + name + ": " + fit.why);
    return false;
  }
  // The way's own notes (a way that makes several statements) follow the
  // line of the choice.
  const size_t notesBefore = run.result.reasons.size();
  std::string why;
  if (!way.make(run, i, why)) {
    run.note(statement + "not " + name + ": declined as it ran: " + why);
    return false;
  }
  auto& reasons = run.result.reasons;
  reasons.insert(reasons.begin() + static_cast<std::ptrdiff_t>(notesBefore), statement + name + ": " + fit.why);
  return true;
}

// The statements, each by the first way that makes it, phase by phase: the
// statements left to the run's transaction run in it on the run's
// connection, with the staged files attached.
void runWays(WayRun& run) {
  const CompiledQuery& q = run.q;
  const bool fastWaysOn = run.facts.largestTableBytes >= run.tuning.plainBelowBytes;
  if (!fastWaysOn) {
    run.note("every statement: plain: the largest table (" + kib(run.facts.largestTableBytes) + ") is below " +
             kib(run.tuning.plainBelowBytes));
  }
  std::string off;
  for (Way w : kFastWays) {
    if (!run.on(w)) off += (off.empty() ? "" : ", ") + std::string(wayName(w));
  }
  if (!off.empty()) run.note("switched off: " + off);
  using Phase = QueryWay::Phase;
  for (Phase phase : {Phase::Link, Phase::Alone, Phase::Unattached, Phase::InTransaction}) {
    std::optional<store::Transaction> tx;
    if (phase != Phase::InTransaction) {
      if (run.allMade()) continue;
    } else {
      // A way that ran alone made the whole query on connections of its own.
      if (!run.db.isOpen()) return;
      // A write in place keeps its statement journal in memory, as it always
      // has; a select's sorts keep to temporary files.
      if (q.kind != QueryKind::Select) run.db.exec("PRAGMA temp_store = MEMORY");
      attachStaged(run.db, run.staged.answer, kAnswerSchema);
      if (run.staged.byproduct) attachStaged(run.db, *run.staged.byproduct, kByproductSchema);
      // Deferred: a table only read takes a shared lock, so that another
      // program's write transaction on it does not stop the query; a table
      // written takes its write lock at its first write.
      tx.emplace(run.db, /*immediate=*/false);
    }
    for (size_t i = 0; i < q.statements.size(); ++i) {
      if (run.isMade(i)) continue;
      for (const QueryWay* way : queryWays()) {
        if (way->phase() == phase && tryWay(run, *way, i, fastWaysOn)) break;
      }
    }
    if (tx) {
      run.result.answerRecords = q.answerIsByproduct
                                     ? run.result.affectedRecords
                                     : run.db.queryInt("SELECT count(*) FROM " + std::string(kAnswerSchema) + "." +
                                                       store::quoteIdentifier(store::kRecordsTable));
      tx->commit();
    }
  }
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

void lockDirectories(store::Catalog& catalog, const CompiledQuery& q) {
  std::set<std::filesystem::path> written{q.answerFile.parent_path()};
  if (!q.byproductFile.empty()) written.insert(q.byproductFile.parent_path());
  if (q.targetTable >= 0) written.insert(q.tables[static_cast<size_t>(q.targetTable)].parent_path());
  for (const auto& dir : written) catalog.lockForWrite(dir);
  for (const auto& file : q.tables) {
    if (!written.count(file.parent_path())) catalog.lockForRead(file.parent_path());
  }
}

}  // namespace

RunResult QueryRunner::run(const CheckedQuery& checked, const CompiledQuery& q, const WaySwitches& switches) {
  const std::string& answerName = checked.answerName;
  const auto fail = [&](const std::string& what) { return Error("query " + answerName + ": " + what); };
  const auto started = std::chrono::steady_clock::now();
  const common::ProcessIo ioBefore = tracing() ? common::processIo() : common::ProcessIo{};
  try {
    lockDirectories(catalog_, q);
    WayRun run(checked, q, switches, catalog_.files());
    runWays(run);
    run.db.close();
    run.members.reset();
    // The files are complete and no connection holds them.
    if (q.answerIsByproduct) copyInserted(run.staged, run.facts.sideBySide, catalog_.files());
    // The changes are committed; the staged tables take their places.
    StagedFiles& staged = run.staged;
    store::StagedTable::commitAll({staged.replacement.get(), staged.byproduct.get(), &staged.answer},
                                  &catalog_.disposal());
    traceWays(answerName, run.result, started, ioBefore);
    return run.result;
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
