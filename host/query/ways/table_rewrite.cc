#include "query/ways/table_rewrite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/parallel.h"
#include "query/query_connection.h"
#include "query/query_params.h"
#include "query/ways/staged_fill.h"
#include "query/ways/statement_ways.h"
#include "query/ways/way_run.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

// The target is written anew when the records that change lie on at least
// this share of its pages. A change in place writes each page it touches
// twice, its old bytes to the rollback journal and then the page, while
// the rewrite writes every page once: from half of the pages on, the
// rewrite writes fewer bytes. Below it the change in place, on one thread,
// takes no longer than the rewrite on several (a million-record mailing's
// 1,949 blank ZIPs lie on a third of its pages: 0.35 s in place, 0.38 s
// written anew, and 52 MB written against 75 MB).
constexpr double kRewritePageShare = 0.5;

// A table that is read on one thread (smaller than parallel::kSplitBytes)
// is also written anew only when at least this share of its records
// change: there the rewrite's cost is one thread reading and encoding every
// record, where the UPDATE touches only those that change, and the journal
// of a few megabytes costs little beside it (a 10,000-piece mailing's
// blank-ZIP change of 18 records lies on a third of its pages).
constexpr double kRewriteRecordShareOnOneThread = 0.25;

// The share of a table's pages holding at least one changing record, when
// `share` of its records change, spread over the table, `perPage` to a page.
double touchedPageShare(double share, double perPage) {
  return 1 - std::pow(1 - std::min(share, 1.0), std::max(perPage, 1.0));
}
// Table files larger than this have their records counted in a sample:
// kMatchSampleWindows stretches of kSampleWindowRecords records each, spread
// evenly over the range of positions.
constexpr std::int64_t kExactCountUpToBytes = std::int64_t{8} << 20;
constexpr std::int64_t kSampleWindowRecords = 1024;

// True when the file of table `schema` holds all of its committed records:
// no write-ahead log or journal beside it (the count read before this rolled
// a journal left by a killed process back).
bool wholeInItsFile(store::Database& db, const std::string& schema, const std::filesystem::path& file) {
  store::Statement mode = db.prepare("PRAGMA " + schema + ".journal_mode");
  if (!mode.step() || mode.columnTextView(0) == "wal") return false;
  std::error_code ec;
  for (const char* side : {"-wal", "-journal"}) {
    if (std::filesystem::exists(file.string() + side, ec) || ec) return false;
  }
  return true;
}

}  // namespace

Fit rewriteFit(store::Database& db, const CompiledQuery& q, const WaySql& sql, const MemberSet* members) {
  const std::filesystem::path& targetFile = q.tables[static_cast<size_t>(q.targetTable)];
  const std::string schema = "t" + std::to_string(q.targetTable);
  const std::string target = schema + "." + store::quoteIdentifier(store::kRecordsTable);
  const std::int64_t pages = db.queryInt("PRAGMA " + schema + ".page_count");
  const std::int64_t bytes = db.fileBytes(schema);
  const bool sampled = bytes > kExactCountUpToBytes;
  const WayStatement& counting = sampled ? sql.matchCount : sql.matchCountWhole;
  store::Statement count = db.prepare(counting.sql);
  bindParams(count, counting);
  bindMemberSet(count, counting, members);
  std::int64_t estimatedRecords = 0;  // of the whole table, when sampled
  if (sampled) {
    // min and max of the position each seek one end of the table.
    const std::string pos = store::quoteIdentifier(store::kPosColumn);
    const std::int64_t first = db.queryInt("SELECT min(" + pos + ") FROM " + target);
    const std::int64_t last = db.queryInt("SELECT max(" + pos + ") FROM " + target);
    const auto span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    const auto stride = static_cast<std::int64_t>(span / kMatchSampleWindows);
    // The windows' parameters follow those of the condition.
    const int before = static_cast<int>(sql.matchCount.params.size()) - 2 * kMatchSampleWindows;
    for (int w = 0; w < kMatchSampleWindows; ++w) {
      count.bindInt(before + 2 * w + 1, first + w * stride);
      count.bindInt(before + 2 * w + 2, kSampleWindowRecords);
    }
    // Positions written in order are kPosStep apart: the span tells the
    // number of records well enough for a choice of cost.
    estimatedRecords = static_cast<std::int64_t>(span / static_cast<std::uint64_t>(store::kPosStep)) + 1;
  }
  std::int64_t records = 0, changing = 0;
  if (count.step()) {
    records = count.columnInt(0);
    changing = count.columnInt(1);
  }
  count = store::Statement();
  const double perPage = static_cast<double>(sampled ? estimatedRecords : records) /
                         static_cast<double>(std::max<std::int64_t>(pages, 1));
  const double share = records > 0 ? static_cast<double>(changing) / static_cast<double>(records) : 0;
  const bool readOnOneThread = bytes < parallel::kSplitBytes;
  const double pageShare = touchedPageShare(share, perPage);
  char figures[160];
  std::snprintf(figures, sizeof figures, "%lld of %lld records%s change, on about %.0f%% of its pages",
                static_cast<long long>(changing), static_cast<long long>(records), sampled ? " sampled" : "",
                100 * (changing > 0 ? pageShare : 0));
  if (changing == 0 || pageShare < kRewritePageShare) return Fit::no(figures);
  if (readOnOneThread && share < kRewriteRecordShareOnOneThread) {
    return Fit::no(std::string(figures) + ", too few on a table read on one thread");
  }
  if (!wholeInItsFile(db, schema, targetFile)) return Fit::no("the target has a journal or log beside its file");
  return Fit::yes(figures);
}

namespace {

// Nothing changes in place: the target is written anew beside CHANGED.DB
// (as many records as change) and the answer, each on a connection of its
// own.
class Rewrite final : public QueryWay {
 public:
  Way way() const override { return Way::Rewrite; }
  Phase phase() const override { return Phase::Alone; }
  Fit fit(WayRun& run, std::size_t i) const override {
    if (run.q.kind != QueryKind::Change || static_cast<int>(i) != run.q.countStatement) return Fit::unrelated();
    if (run.sql().rewrite.empty()) return Fit::no("another block reads the target");
    if (run.facts.targetIndexed) return Fit::no("the target has an index");
    return rewriteFit(run.db, run.q, run.sql(), run.members.get());
  }
  bool make(WayRun& run, std::size_t i, std::string&) const override {
    run.db.close();
    const CompiledQuery& q = run.q;
    const WaySql& sql = run.sql();
    StagedFiles& staged = run.staged;
    staged.replacement = std::make_unique<store::StagedTable>(q.tables[static_cast<size_t>(q.targetTable)],
                                                              q.answerSchema, run.facts.writer, run.files);
    // CHANGED.DB by SQL: the plain statement, or its link tested by the set.
    WayStatement plainFirst;
    static_cast<SqlStatement&>(plainFirst) = q.statements.front();
    const FillBy changed{&sql.statements.front(), run.members ? &sql.statements.front() : &plainFirst,
                         run.members ? Way::MemberSet : Way::Plain};
    Filled byproduct, answer;
    // Three jobs side by side share the pool; one after another, each has it
    // whole.
    const int share = run.facts.sideBySide ? shareOf(3) : parallel::poolThreads();
    runSideBySide(
        {
            [&] {
              fillStaged(run, *staged.replacement, kRewriteSchema, q.answerSchema,
                         FillBy{&sql.rewrite, &sql.rewrite, Way::Rewrite}, share);
            },
            [&] { byproduct = fillStaged(run, *staged.byproduct, kByproductSchema, q.byproductSchema, changed, share); },
            [&] {
              answer = fillStaged(run, staged.answer, kAnswerSchema, q.answerSchema,
                                  FillBy{&sql.answerFromTarget, &sql.answerFromTarget, Way::Rewrite}, share);
            },
        },
        run.facts.sideBySide);
    run.made(0, byproduct.way, byproduct.rows);
    run.made(i, Way::Rewrite, byproduct.rows);
    run.made(2, answer.way, answer.rows);
    for (size_t made : {size_t{0}, size_t{2}}) {
      run.note("statement " + std::to_string(made + 1) + ": " + std::string(wayName(run.result.ways[made])) +
               ": filled beside the target written anew");
    }
    run.result.answerRecords = answer.rows;
    return true;
  }
};

}  // namespace

const QueryWay& rewriteWay() {
  static const Rewrite way;
  return way;
}

}  // namespace dbhost::query
