// Staged tables filled directly, on one connection or in ranges of
// positions side by side, hold exactly what the statements themselves write:
// the same records, positions, stored values and types, and the same counts;
// a row that the INSERT would convert sends the fill back to the statement.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_parser.h"
#include "query/query_runner.h"
#include "query/ways/way_sql.h"
#include "query_fixture.h"
#include "store/sqlite_db.h"

namespace dbhost::query::testing {
namespace {

void writeTables(QueryFixture& fx) {
  const std::vector<std::string> keys{"12345", "", "abc", "\xc3\xa9t\xc3\xa9", "99999", "123"};
  std::vector<std::string> rows;
  for (int i = 0; i < 300; ++i) {
    const std::string money = i % 7 ? std::to_string(i) + ".25" : "";
    rows.push_back(keys[static_cast<size_t>(i) % keys.size()] + "|" + std::to_string(i % 3) + "|" +
                   (i % 5 ? "" : "9") + "|" + std::to_string(i % 11) + "|" + money);
  }
  fx.writeTable(":WORK:T.DB", "K:A5 | G:A1 | Cat:A1 | N:N | M:$", rows);
  fx.writeTable(":WORK:LONG.DB", "K:A8 | F:A1", {"12345|y", "abc|n", "|y", "\xc3\xa9t\xc3\xa9|y"});
  fx.writeTable(":WORK:U.DB", "K:A5 | G:A1 | Cat:A1 | N:N | M:$", {"x|1||2|3.50"});
  fx.writeTable(":WORK:E.DB", "K:A5 | G:A1 | Cat:A1 | N:N | M:$", {});
}

const char* kQueries[] = {
    // A change through a link, of most records.
    R"( T.DB | K  | Cat        |
      | _k | changeto 7 |

 LONG.DB | K  | F   |
         | _k | "y" |
)",
    // A change of the blanks, and one that computes from each record.
    R"( T.DB | Cat               |
      | blank, changeto 7 |
)",
    R"( T.DB | N  | M             |
      | _n | changeto _n * 3 |
)",
    // Inserts into a table with records and into an empty one, with a condition.
    R"( T.DB | K  | G      | N  |
      | _k | <>"2" | _n |

 U.DB   | K  | N  |
 Insert | _k | _n |
)",
    R"( T.DB | K  | G  | M  |
      | _k | _g | _m |

 E.DB   | K  | G  | M  |
 Insert | _k | _g | _m |
)",
    // A select of distinct values.
    R"( T.DB | K     | G     |
      | Check | Check |
)",
};

// InRangesOneReader: every range read by one reader, as a fill beside others
// with a small share of the threads reads many ranges each.
enum class FillWay { Statements, InOne, InRanges, InRangesOneReader };

// Every statement of the ways that a direct fill may take.
std::vector<WayStatement*> fillable(WaySql& w) {
  std::vector<WayStatement*> out{&w.rewrite, &w.answerFromTarget, &w.rankedScan};
  for (WayStatement& s : w.statements) out.push_back(&s);
  return out;
}

// The number 7.5 for the text 7 among `params`.
void convertSeven(std::vector<Value>& params) {
  for (Value& v : params) {
    if (v == Value(std::string("7"))) v = 7.5;
  }
}

// What a run left, and the way that made each statement.
struct FillRun {
  QueryTables tables;
  std::vector<Way> ways;
};

// Runs query `c` on fresh tables the `way` given; in place when `index`
// (the runner never rewrites a table with an index); with `converted`, the
// changed value 7 becomes the number 7.5, which the alpha field Cat keeps as
// the text the INSERT makes of it; with `backwards`, every fillable
// statement reads its rows by position from the last.
FillRun runFill(size_t c, FillWay way, bool index, bool converted = false, bool backwards = false) {
  QueryFixture fx;
  writeTables(fx);
  if (index) indexFieldK(fx.work() / "T.DB");
  const std::string text = std::string("Query\n\nANSWER: :PRIV:ANSWER.DB\n\n") + kQueries[c] + "\n\nEndQuery";
  const CheckedQuery checked = checkQuery(parseQuery(text), fx.catalog());
  CompiledQuery compiled = compileQuery(checked);
  if (converted) {
    for (SqlStatement& s : compiled.statements) convertSeven(s.params);
  }
  WaySwitches switches = onSmallTables(way == FillWay::Statements ? kAllWays & ~wayBit(Way::DirectFill) : kAllWays);
  switches.editSql = [=](WaySql& w) {
    for (WayStatement* s : fillable(w)) {
      if (backwards && s->hints.fill.fills()) s->sql += s->sql.ends_with("\"_pos\"") ? " DESC" : " ORDER BY b0.\"_pos\" DESC";
      if (converted) convertSeven(s->params);
    }
  };
  const bool inRanges = way == FillWay::InRanges || way == FillWay::InRangesOneReader;
  switches.tuning.splitBytes = inRanges ? 0 : std::numeric_limits<std::int64_t>::max();
  // As many ranges as there are bytes, most holding no record, some one;
  // backwards, ranges of a page, which hold many records each.
  switches.tuning.fillRangeBytes = backwards ? 4096 : 1;
  if (way == FillWay::InRangesOneReader) switches.tuning.fillReaders = 1;
  const RunResult r = QueryRunner(fx.catalog()).run(checked, compiled, switches);
  return {tablesAfter(compiled, checked, r), r.ways};
}

QueryTables runQuery(size_t c, FillWay way, bool index, bool converted = false) {
  return runFill(c, way, index, converted).tables;
}

TEST(DirectFill, LeavesTheTablesTheStatementsLeaveInOneAndInRanges) {
  for (size_t c = 0; c < std::size(kQueries); ++c) {
    for (bool index : {false, true}) {
      const QueryTables byStatements = runQuery(c, FillWay::Statements, index);
      EXPECT_EQ(runQuery(c, FillWay::InOne, index), byStatements) << kQueries[c] << " index " << index;
      EXPECT_EQ(runQuery(c, FillWay::InRanges, index), byStatements) << kQueries[c] << " index " << index;
      EXPECT_EQ(runQuery(c, FillWay::InRangesOneReader, index), byStatements) << kQueries[c] << " index " << index;
      EXPECT_FALSE(byStatements.answer.empty()) << kQueries[c];
      EXPECT_EQ(byStatements.answer.size(), static_cast<size_t>(byStatements.answerRecords)) << kQueries[c];
    }
  }
  // So that agreement is not agreement on nothing: the link matches the
  // keys 12345 and été, a third of the 300 records.
  const QueryTables linked = runQuery(0, FillWay::InRanges, false);
  EXPECT_EQ(linked.affectedRecords, 100);
  EXPECT_EQ(linked.target.size(), 300u);
}

TEST(DirectFill, AValueTheInsertWouldConvertGoesBackToTheStatement) {
  for (size_t c : {size_t{0}, size_t{1}}) {
    for (bool index : {false, true}) {
      const QueryTables byStatements = runQuery(c, FillWay::Statements, index, /*converted=*/true);
      EXPECT_EQ(runQuery(c, FillWay::InOne, index, true), byStatements) << kQueries[c] << " index " << index;
      EXPECT_EQ(runQuery(c, FillWay::InRanges, index, true), byStatements) << kQueries[c] << " index " << index;
      ASSERT_FALSE(byStatements.answer.empty());
      EXPECT_NE(byStatements.answer.front().find("text:'7.5'"), std::string::npos) << byStatements.answer.front();
    }
  }
}

// Rows that come out of position order (the SELECTs of a change's CHANGED.DB,
// answer and new table made to read backwards): the fill refuses them, in
// one and in ranges, and the statements write the tables, which keep their
// records by position.
TEST(DirectFill, RowsOutOfPositionOrderGoBackToTheStatement) {
  const size_t change = 0;  // the change through the link, written anew
  const QueryTables byStatements = runFill(change, FillWay::Statements, false).tables;
  for (FillWay way : {FillWay::InOne, FillWay::InRanges}) {
    SCOPED_TRACE(way == FillWay::InOne ? "in one" : "in ranges");
    // In order, the fill writes CHANGED.DB itself...
    EXPECT_EQ(runFill(change, way, false).ways.front(), Way::DirectFill);
    // ...and out of order leaves it to the statement.
    const FillRun backwards = runFill(change, way, false, false, /*backwards=*/true);
    for (Way w : backwards.ways) EXPECT_NE(w, Way::DirectFill);
    EXPECT_EQ(backwards.tables, byStatements);
  }
}

}  // namespace
}  // namespace dbhost::query::testing
