/*
 * Holds the ways a statement can be made, each as an object with a fit, which says whether the way
 * applies to statement i and why, and a make, which does the work or returns false with the reason
 * in why. The objects have no fields; what one leaves for another goes through the WayRun.
 * MemberKeys collects the key set that MemberSetTest later binds, so it has to come first, and
 * DirectFillFirst and RankedScan share the run's rank state. A way that makes a statement reports
 * it through run.made, with its row count.
 */
#include "query/ways/statement_ways.h"

#include <memory>
#include <optional>
#include <string>

#include "common/parallel.h"
#include "query/query_connection.h"
#include "query/ways/direct_fill.h"
#include "query/ways/group_counter.h"
#include "query/ways/member_set.h"
#include "query/ways/ranked_scan.h"
#include "query/ways/staged_fill.h"
#include "query/ways/way_run.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

using Phase = QueryWay::Phase;

bool first(std::size_t i) { return i == 0; }
// A negative countStatement matches no statement.
bool counting(const WayRun& run, std::size_t i) { return static_cast<int>(i) == run.q.countStatement; }

// Notes that `way` made statement `i` of `rows` records; without rows, that
// it declined, `declined` saying why.
bool madeOr(WayRun& run, std::size_t i, Way way, const std::optional<std::int64_t>& rows, std::string& why,
            const char* declined) {
  // Zero rows is a success: an empty optional alone means that the way declined.
  if (!rows) {
    why = declined;
    return false;
  }
  run.made(i, way, *rows);
  return true;
}

// Makes no statement itself, so it does not call run.made: it leaves the keys in run.members and
// marks the result.
class MemberKeys final : public QueryWay {
 public:
  Way way() const override { return Way::MemberSet; }
  Phase phase() const override { return Phase::Link; }
  Fit fit(WayRun& run, std::size_t i) const override {
    // A link joins two blocks, so a change with a single block has none to collect keys for.
    if (run.q.kind != QueryKind::Change || !counting(run, i) || run.checked.blocks.size() < 2) return Fit::unrelated();
    if (run.sql().memberKeys.sql.empty()) return Fit::no("the link is not one element on an alpha field in each");
    return Fit::yes("a link of one element on alpha fields");
  }
  bool make(WayRun& run, std::size_t, std::string& why) const override {
    // When collect gives up, run.members is left null. MemberSetTest then calls itself unrelated,
    // and the statements keep the link test they were compiled with.
    run.members = MemberSet::collect(run.db, run.sql().memberKeys, run.tuning.memberLimit);
    if (!run.members) {
      why = "more than " + std::to_string(run.tuning.memberLimit) + " keys, or a key that is not text";
      return false;
    }
    run.result.memberSet = true;
    return true;
  }
};

// Writes the first statement's rows into the staged file without running its INSERT: the answer's
// file for a select, the byproduct's for the other kinds.
class DirectFillFirst final : public QueryWay {
 public:
  Way way() const override { return Way::DirectFill; }
  Phase phase() const override { return Phase::Unattached; }
  Fit fit(WayRun& run, std::size_t i) const override {
    if (!first(i)) return Fit::unrelated();
    // The select is left to GroupedCount only if that way is switched on and has a scan to run;
    // with either missing, the direct fill may take it.
    if (run.q.kind == QueryKind::Select && run.on(Way::GroupedCount) && !run.sql().groupScan.empty()) {
      return Fit::no("the grouped count makes this select");
    }
    return Fit::yes("an INSERT ... SELECT into a staged file, its rows laid into the file's pages");
  }
  bool make(WayRun& run, std::size_t i, std::string& why) const override {
    // An insert's records numbered by the rank where it has one.
    const WaySql& sql = run.sql();
    // The ranked SQL is used only while RankedScan is switched on, so switching that way off also
    // brings the direct fill back to the compiled statement.
    const bool ranked = run.on(Way::RankedScan) && !sql.rankedScan.empty();
    const WayStatement& statement = ranked ? sql.rankedScan : sql.statements.front();
    const bool select = run.q.kind == QueryKind::Select;
    // The byproduct is dereferenced unchecked, so the run must have staged one for any query that
    // is not a select.
    const std::filesystem::path& file = select ? run.staged.answer.path() : run.staged.byproduct->path();
    const WayRun* shared = &run;
    DirectFill fill = directFillOf(run, statement, select ? run.q.answerSchema : run.q.byproductSchema, file,
                                   [shared] {
                                     // Each reader's rank function counts on its own.
                                     auto state = std::make_shared<RankState>();
                                     // The connection gets a raw pointer to the state, while the
                                     // order test below holds the shared pointer and so keeps the
                                     // state alive. One state for all readers would mix their
                                     // positions and report false disorder.
                                     store::Database reader = shared->connect(state.get(), kReaderCacheKiB, 0);
                                     return RowReader{[state] { return !state->outOfOrder; }, std::move(reader)};
                                   },
                                   parallel::poolThreads());
    // When the fill numbers the records itself it needs the number to start after: with a last
    // position of 40 in the target, the first new record gets 41.
    if (statement.hints.fill.rankedPositions) fill.rankBase = rankBase(run.db, run.q);
    // Cleared so that a flag left by an earlier scan on run.db cannot make this fill decline.
    run.rank = RankState{};
    // The test passed here covers the rows that run.db reads itself; each further reader brings
    // its own.
    return madeOr(run, i, Way::DirectFill, fillDirectly(run.db, fill, [&run] { return !run.rank.outOfOrder; }), why,
                  "rows that the INSERT would convert, or that come out of position order");
  }
};

// Makes a select's answer by counting groups in memory. Further connections come from the lambda
// and have no rank state, as a select numbers nothing through it.
class GroupedCount final : public QueryWay {
 public:
  Way way() const override { return Way::GroupedCount; }
  Phase phase() const override { return Phase::InTransaction; }
  Fit fit(WayRun& run, std::size_t i) const override {
    if (run.q.kind != QueryKind::Select || !first(i)) return Fit::unrelated();
    if (run.sql().groupScan.empty()) return Fit::no("the answer is not group fields and counts only");
    return Fit::yes("the answer is group fields and counts only");
  }
  bool make(WayRun& run, std::size_t i, std::string& why) const override {
    const WayRun* shared = &run;
    return madeOr(run, i, Way::GroupedCount,
                  countGroups(run.db, run.sql(), run.tuning,
                              [shared] { return shared->connect(nullptr, kWorkerCacheKiB, 0); }),
                  why, "more groups than it counts, or group values that SQL orders otherwise");
  }
};

// Runs the insert's ranked SQL inside the transaction. When it declines, runRankedScan has already
// emptied the byproduct table, so another way can fill it from the start.
class RankedScan final : public QueryWay {
 public:
  Way way() const override { return Way::RankedScan; }
  Phase phase() const override { return Phase::InTransaction; }
  Fit fit(WayRun& run, std::size_t i) const override {
    if (run.q.kind != QueryKind::Insert || !first(i)) return Fit::unrelated();
    if (run.sql().rankedScan.empty()) return Fit::no("an insert from more than one source");
    return Fit::yes("an insert from one source, numbered over its scan in position order");
  }
  bool make(WayRun& run, std::size_t i, std::string& why) const override {
    return madeOr(run, i, Way::RankedScan, runRankedScan(run.db, run.sql().rankedScan, run.rank), why,
                  "the rows came out of position order");
  }
};

// Replaces the statement that would insert the new records into the target by a staged table that
// takes the target's place. It applies only where the answer is the byproduct, since the copy
// holds exactly those records.
class Copy final : public QueryWay {
 public:
  Way way() const override { return Way::Copy; }
  Phase phase() const override { return Phase::InTransaction; }
  Fit fit(WayRun& run, std::size_t i) const override {
    if (run.q.kind != QueryKind::Insert || !run.q.answerIsByproduct || !counting(run, i)) return Fit::unrelated();
    // Tested before the query below, which is then spared. A copy of the byproduct's file would
    // not bring the target's index with it.
    if (run.facts.targetIndexed) return Fit::no("the target has an index");
    const std::string target =
        "t" + std::to_string(run.q.targetTable) + "." + store::quoteIdentifier(store::kRecordsTable);
    // NOT EXISTS stops at the first record found, so a large target costs no full count.
    if (!run.db.queryInt("SELECT NOT EXISTS (SELECT 1 FROM " + target + ")")) return Fit::no("the target holds records");
    return Fit::yes("the target is empty: it becomes a copy of INSERTED.DB");
  }
  bool make(WayRun& run, std::size_t i, std::string&) const override {
    // The new table is made once the transaction has committed.
    run.staged.replacement = std::make_unique<store::StagedTable>(
        run.q.tables[static_cast<size_t>(run.q.targetTable)], run.q.answerSchema, StagedFiles::kPlain, run.files);
    // Marks the replacement as one to be filled from the byproduct, not by a statement of its own.
    run.staged.replacementIsByproduct = true;
    // Reports 0 rows because nothing has been copied at this point.
    run.made(i, Way::Copy, 0);
    return true;
  }
};

// Runs a statement in the form that tests the link against the collected set, in place of the form
// compiled into run.q.
class MemberSetTest final : public QueryWay {
 public:
  Way way() const override { return Way::MemberSet; }
  Phase phase() const override { return Phase::InTransaction; }
  Fit fit(WayRun& run, std::size_t i) const override {
    // SQLite numbers parameters from 1, so a setParam of 0 means that this statement has no place
    // for the set.
    if (!run.members || run.sql().statements[i].hints.member.setParam == 0) return Fit::unrelated();
    return Fit::yes("the link tested by the set of its " + std::to_string(run.members->size()) + " keys");
  }
  bool make(WayRun& run, std::size_t i, std::string&) const override {
    // The set is lent to the statement and stays owned by run.members, which must not be reset
    // while the statement runs.
    runWayStatement(run.db, run.sql().statements[i], run.members.get());
    run.made(i, Way::MemberSet, run.db.changes());
    return true;
  }
};

// The fallback: it fits any statement and does not decline, so it belongs after the ways that may.
// It runs the SQL from run.q, not the variants in run.sql() that the other ways use.
class Plain final : public QueryWay {
 public:
  Way way() const override { return Way::Plain; }
  Phase phase() const override { return Phase::InTransaction; }
  Fit fit(WayRun&, std::size_t) const override { return Fit::yes("the statement as compiled"); }
  bool make(WayRun& run, std::size_t i, std::string&) const override {
    runStatement(run.db, run.q.statements[i]);
    run.made(i, Way::Plain, run.db.changes());
    return true;
  }
};

}  // namespace

// Each way is built on the first call and then shared by all runs, on any thread. That holds only
// as long as the classes keep no state of their own.
const QueryWay& memberKeysWay() { static const MemberKeys way; return way; }
const QueryWay& directFillWay() { static const DirectFillFirst way; return way; }
const QueryWay& groupedCountWay() { static const GroupedCount way; return way; }
const QueryWay& rankedScanWay() { static const RankedScan way; return way; }
const QueryWay& copyWay() { static const Copy way; return way; }
const QueryWay& memberTestWay() { static const MemberSetTest way; return way; }
const QueryWay& plainWay() { static const Plain way; return way; }

}  // namespace dbhost::query
