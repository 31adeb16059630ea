// A select of groups and counts is counted by the runner in memory; the
// GROUP BY statement it stands for is the meaning. Each query here runs both
// ways on one table of awkward values, and the answer files must hold the
// same rows: positions, values and SQLite storage classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/ways/group_counter.h"
#include "query/ways/way_sql.h"
#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_parser.h"
#include "query/query_runner.h"
#include "query_fixture.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"

namespace dbhost::query::testing {
namespace {

// 60 records: alpha with blanks, prefixes, case and non-ASCII UTF-8;
// numbers equal as values, zero and minus zero apart; money; a date; a
// logical; a small second table to join.
void writeAwkward(QueryFixture& fx, bool minusZero) {
  const Schema schema = parseHeader("Name:A8 | Num:N | Amt:$ | Day:D | Ok:L");
  const std::vector<Value> names{Value{}, std::string("a"), std::string("ab"), std::string("a b"),
                                 std::string("B"), std::string("\xc3\xa9t\xc3\xa9"), std::string("e"),
                                 std::string("\xe2\x82\xac"), std::string("z"), std::string("ab ")};
  const std::vector<Value> nums{Value{}, 1.0, 1.0 / 3, 2.5, -7.0, 0.0, 1e300, minusZero ? -0.0 : 0.0};
  std::vector<std::vector<Value>> rows;
  for (int i = 0; i < 60; ++i) {
    const auto at = static_cast<size_t>(i);
    rows.push_back({names[at % names.size()], nums[at % nums.size()],
                    i % 5 == 0 ? Value{} : Value{Money{(i % 3) * 10000 - 5000}},
                    i % 4 == 0 ? Value{} : Value{Date::fromYmd(2020 + i % 2, static_cast<unsigned>(1 + i % 3), 1)},
                    i % 6 == 0 ? Value{} : Value{i % 2 == 0}});
  }
  fx.writeTable(":WORK:T.DB", schema, rows);
  fx.writeTable(":WORK:KEYS.DB", "Name:A8", {"a", "ab", "", "z", "a"});
}

std::string query(const std::string& block, const std::string& extra = "") {
  return "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n" + block + "\n\n" + extra + "\nEndQuery";
}

const char* kGroupCounts[] = {
    R"( T.DB | Name                          |
      | Check calc count all as Count |
)",
    R"( T.DB | Num                           |
      | Check calc count all as Count |
)",
    R"( T.DB | Amt   | Day   | Ok    | Num   |
      | Check | Check | Check | calc count all as Count |
)",
    // Two counts, the group fields after them, a condition and a blank.
    (R"( T.DB | Num                 | Name  | Day   | Ok    |
      | calc count all as C | Check | Check, calc count all as D | blank |
)"),
    R"( T.DB | Name                              | Num |
      | Check >"a", calc count all as N | >0  |
)",
    // Nothing matches: an empty answer.
    R"( T.DB | Name  | Num              |
      | Check | 12345, calc count all as N |
)",
};

// Runs `text` on a fresh fixture; with `sql`, through the GROUP BY statement;
// `limit` caps the groups counted in memory; `stretched` counts the table in
// stretches side by side however small it is. Returns the answer's raw rows.
std::vector<std::string> answerOf(const std::string& text, bool sql, bool minusZero = false,
                                  std::size_t limit = kMaxCountedGroups, const std::string& join = "",
                                  bool stretched = false) {
  QueryFixture fx;
  writeAwkward(fx, minusZero);
  const CheckedQuery checked = checkQuery(parseQuery(query(text, join)), fx.catalog());
  const CompiledQuery compiled = compileQuery(checked);
  EXPECT_FALSE(compileWays(checked, compiled, false).groupScan.empty()) << text;
  WaySwitches switches = onSmallTables(sql ? kPlainOnly : kAllWays);
  switches.tuning.groupLimit = limit;
  if (stretched) switches.tuning.splitBytes = 0;
  const RunResult r = QueryRunner(fx.catalog()).run(checked, compiled, switches);
  if (sql) {
    EXPECT_EQ(r.ways.front(), Way::Plain) << text;
  }
  std::vector<std::string> rows = rawRows(checked.answerFile);
  EXPECT_EQ(static_cast<size_t>(r.answerRecords), rows.size());
  return rows;
}

TEST(GroupCount, CountedInMemoryTheAnswerIsTheGroupByAnswer) {
  for (const char* text : kGroupCounts) {
    const std::vector<std::string> bySql = answerOf(text, true);
    EXPECT_EQ(answerOf(text, false), bySql) << text;
    // Past the cap the statement runs after all, from scratch.
    EXPECT_EQ(answerOf(text, false, false, 2), bySql) << text;
  }
}

TEST(GroupCount, CountedInStretchesSideBySideTheAnswerIsTheSame) {
  for (const char* text : kGroupCounts) {
    const std::vector<std::string> bySql = answerOf(text, true);
    EXPECT_EQ(answerOf(text, false, false, kMaxCountedGroups, "", true), bySql) << text;
    // A stretch past the cap sends the whole query back to the statement.
    EXPECT_EQ(answerOf(text, false, false, 2, "", true), bySql) << text;
  }
  EXPECT_EQ(answerOf(kGroupCounts[1], false, true, kMaxCountedGroups, "", true),
            answerOf(kGroupCounts[1], true, true));
}

TEST(GroupCount, AnswerRowsHaveTheOrderPositionsAndStoredTypes) {
  const std::vector<std::string> rows = answerOf(kGroupCounts[0], false);
  // Blank first, then byte order: upper case before lower, a prefix before
  // what continues it, UTF-8 of accented letters and signs last.
  const std::vector<std::string> names{"NULL", "'B'", "'a'", "'a b'", "'ab'", "'ab '", "'e'", "'z'",
                                       "'\xc3\xa9t\xc3\xa9'", "'\xe2\x82\xac'"};
  ASSERT_EQ(rows.size(), names.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string type = i == 0 ? "null:" : "text:";
    EXPECT_EQ(rows[i], "integer:" + std::to_string((i + 1) * 4294967296ull) + "|" + type + names[i] + "|real:6.0");
  }
}

TEST(GroupCount, MinusZeroAndJoinsAgreeWithTheStatement) {
  // -0.0 equals 0.0 in a GROUP BY; the runner leaves such a field to SQL.
  EXPECT_EQ(answerOf(kGroupCounts[1], false, true), answerOf(kGroupCounts[1], true, true));
  const std::string join = R"( KEYS.DB | Name |
         | _n   |

)";
  const std::string text = R"( T.DB | Name  | Num                           |
      | _n, Check | Check calc count all as N |
)";
  EXPECT_EQ(answerOf(text, false, false, kMaxCountedGroups, join), answerOf(text, true, false, kMaxCountedGroups, join));
}

TEST(GroupCount, PastTheCapNothingIsWrittenAndTheCallerIsTold) {
  QueryFixture fx;
  writeAwkward(fx, false);
  const CheckedQuery checked = checkQuery(parseQuery(query(kGroupCounts[0])), fx.catalog());
  const CompiledQuery compiled = compileQuery(checked);
  const WaySql ways = compileWays(checked, compiled, false);
  store::StagedTable answer(checked.answerFile, compiled.answerSchema);
  store::Database db(":memory:", store::Database::Mode::Create);
  for (const auto& [file, schema] : {std::pair{compiled.tables[0], std::string("t0")},
                                     std::pair{answer.path(), std::string(kAnswerSchema)}}) {
    store::Statement attach = db.prepare("ATTACH DATABASE ?1 AS " + schema);
    attach.bindText(1, file.string());
    attach.run();
  }
  WayTuning tuning;
  tuning.groupLimit = 9;  // the table has 10 names, the blank among them
  EXPECT_FALSE(countGroups(db, ways, tuning).has_value());
  store::Statement count = db.prepare("SELECT count(*) FROM answer.records");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.columnInt(0), 0);
  tuning.groupLimit = 10;
  EXPECT_EQ(countGroups(db, ways, tuning), std::optional<std::int64_t>(10));
}

TEST(GroupCount, OnlyGroupedCountsTakeTheWay) {
  QueryFixture fx;
  writeAwkward(fx, false);
  for (const char* text : {R"( T.DB | Name  | Num         |
      | Check | calc sum as S |
)",
                           R"( T.DB | Name                 |
      | calc count all as N |
)",
                           R"( T.DB | Name  | Num   |
      | Check | Check |
)"}) {
    const CheckedQuery checked = checkQuery(parseQuery(query(text)), fx.catalog());
    EXPECT_TRUE(compileWays(checked, compileQuery(checked), false).groupScan.empty()) << text;
  }
}

}  // namespace
}  // namespace dbhost::query::testing
