// The runner makes some queries in more than one way (query/ways/way.h): a
// change of many
// records writes the table anew beside CHANGED.DB and the answer, a change of
// few (or of a table with an index) updates it in place; an insert into an
// empty table copies INSERTED.DB, into a filled one appends; new records are
// numbered by a rank over the source's scan, with a window as fallback. Each
// pair must leave the same tables, record for record and position for
// position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbhost/error.h"

#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_parser.h"
#include "query/query_runner.h"
#include "query/ways/way_sql.h"
#include "query_case.h"
#include "query_fixture.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::query::testing {
namespace {

// Every table a query touches, as values and positions, with its counts.
struct Outcome {
  std::vector<std::vector<Value>> target, byproduct, answer;
  std::vector<long long> targetPos, byproductPos, answerPos;
  long long answerRecords = 0, affectedRecords = 0;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "\n  target at " << ::testing::PrintToString(o.targetPos);
  printRows(o.target, os);
  *os << "\n  by-product at " << ::testing::PrintToString(o.byproductPos);
  printRows(o.byproduct, os);
  *os << "\n  answer at " << ::testing::PrintToString(o.answerPos);
  printRows(o.answer, os);
  *os << "\n  " << o.answerRecords << " in the answer, " << o.affectedRecords << " affected";
}

Outcome outcome(QueryFixture& fx, const std::string& target, const std::string& byproduct, const QueryResult& r) {
  Outcome o;
  o.target = fx.readValues(target);
  o.targetPos = fx.readPositions(target);
  o.byproduct = fx.readValues(byproduct);
  o.byproductPos = fx.readPositions(byproduct);
  o.answer = fx.readValues(r.answerTable);
  o.answerPos = fx.readPositions(r.answerTable);
  o.answerRecords = r.answerRecords;
  o.affectedRecords = r.affectedRecords;
  return o;
}

void addIndex(QueryFixture& fx, const std::string& file, const std::string& field) {
  store::Database db(fx.work() / file, store::Database::Mode::ReadWrite);
  db.exec("CREATE INDEX \"_dbhost_idx_" + field + "\" ON records(\"" + field + "\")");
}

bool hasIndex(QueryFixture& fx, const std::string& file) {
  store::Database db(fx.work() / file, store::Database::Mode::ReadOnly);
  store::Statement s = db.prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'records'");
  return s.step() && s.columnInt(0) > 0;
}

// MAIL.DB of 64 pieces over four ZIPs, with a Direct list of two of them.
void writeMailing(QueryFixture& fx) {
  std::vector<std::string> mail;
  for (int i = 0; i < 64; ++i) {
    const char* zips[] = {"12345", "12399", "54321", "67890"};
    const std::string zip = zips[i % 4];
    mail.push_back("n" + std::to_string(i) + "|" + zip + "|" + zip.substr(0, 3) + "|" + (i == 5 ? "9" : "") + "|" +
                   std::to_string(i % 7));
  }
  fx.writeTable(":WORK:MAIL.DB", "Name:A10 | Zip5:A5 | Zip3:A3 | Cat:A1 | Weight:N", mail);
  fx.writeTable(":WORK:ZIPCOUNT.DB", "Zip5:A5", {"12345", "54321"});
  fx.writeTable(":WORK:RATE.DB", "Rate:$", {"0.29"});
}

struct ChangeCase {
  const char* name;
  const char* text;
};

const ChangeCase kChanges[] = {
    // Half the pieces, through the Direct list: written anew without an index.
    {"join_many", R"(Query

ANSWER: :PRIV:ANSWER.DB

 MAIL.DB | Zip5 | Cat        |
         | _zip | changeto 1 |

 ZIPCOUNT.DB | Zip5 |
             | _zip |


EndQuery)"},
    // One piece of 64: in place either way.
    {"few", R"(Query

ANSWER: :PRIV:ANSWER.DB

 MAIL.DB | Cat               |
         | 9, changeto 3     |


EndQuery)"},
    // Blank matches and a value taken from another table into a calculation.
    {"blank_calc", R"(Query

ANSWER: :PRIV:ANSWER.DB

 MAIL.DB | Cat   | Weight                  |
         | blank | _w, changeto _w * _r + 1 |

 RATE.DB | Rate |
         | _r   |


EndQuery)"},
    // Every record, on two fields.
    {"all_two_fields", R"(Query

ANSWER: :PRIV:ANSWER.DB

 MAIL.DB | Zip3         | Cat        |
         | changeto "x" | changeto 2 |


EndQuery)"},
    // Nothing matches.
    {"none", R"(Query

ANSWER: :PRIV:ANSWER.DB

 MAIL.DB | Zip5    | Cat        |
         | "00000" | changeto 1 |


EndQuery)"},
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangePaths : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangePaths, WrittenAnewAndInPlaceLeaveTheSameTables) {
  QueryFixture anew, inPlace;
  writeMailing(anew);
  writeMailing(inPlace);
  addIndex(inPlace, "MAIL.DB", "Zip5");  // the runner never rewrites a table with an index
  const Outcome a = outcome(anew, ":WORK:MAIL.DB", ":PRIV:CHANGED.DB", anew.run(GetParam().text));
  const Outcome b = outcome(inPlace, ":WORK:MAIL.DB", ":PRIV:CHANGED.DB", inPlace.run(GetParam().text));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.byproduct.size(), static_cast<size_t>(a.affectedRecords));
  EXPECT_EQ(a.answer.size(), static_cast<size_t>(a.answerRecords));
  EXPECT_EQ(a.answerRecords, a.affectedRecords);
  EXPECT_TRUE(hasIndex(inPlace, "MAIL.DB"));
  // A second run on the changed tables agrees again.
  EXPECT_EQ(outcome(anew, ":WORK:MAIL.DB", ":PRIV:CHANGED.DB", anew.run(GetParam().text)),
            outcome(inPlace, ":WORK:MAIL.DB", ":PRIV:CHANGED.DB", inPlace.run(GetParam().text)));
}

INSTANTIATE_TEST_SUITE_P(Query, ChangePaths, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChangePaths, AChangeOfManyRecordsGivesTheExpectedTable) {
  QueryFixture fx;
  writeMailing(fx);
  const QueryResult r = fx.run(kChanges[0].text);
  EXPECT_EQ(r.affectedRecords, 32);
  EXPECT_EQ(r.answerRecords, 32);
  const auto mail = fx.readValues(":WORK:MAIL.DB");
  ASSERT_EQ(mail.size(), 64u);
  for (size_t i = 0; i < mail.size(); ++i) {
    const bool direct = i % 4 == 0 || i % 4 == 2;
    const Value expected = direct ? Value{std::string("1")} : (i == 5 ? Value{std::string("9")} : Value{});
    EXPECT_EQ(mail[i][3], expected) << "record " << i;
  }
  const auto pos = fx.readPositions(":WORK:MAIL.DB");
  for (size_t i = 0; i < pos.size(); ++i) EXPECT_EQ(pos[i], static_cast<long long>(i + 1) * store::kPosStep);
  // CHANGED.DB holds the Direct pieces as they were, the answer as they are.
  const auto changed = fx.readValues(":PRIV:CHANGED.DB");
  const auto answer = fx.readValues(":PRIV:ANSWER.DB");
  ASSERT_EQ(changed.size(), 32u);
  ASSERT_EQ(answer.size(), 32u);
  for (size_t i = 0; i < changed.size(); ++i) {
    EXPECT_EQ(changed[i][3], Value{});
    EXPECT_EQ(answer[i][3], Value{std::string("1")});
    EXPECT_EQ(changed[i][0], answer[i][0]);
  }
  EXPECT_EQ(fx.readPositions(":PRIV:CHANGED.DB"), fx.readPositions(":PRIV:ANSWER.DB"));
}

void writeNames(QueryFixture& fx) {
  fx.writeTable(":WORK:NAMES.DB", "Name:A10 | Zip:A10", {"c|12345-6789", "a|54321", "b|", "d|99999"});
  // Positions as insertBeforeRecord leaves them: ascending, unevenly spaced.
  store::Database db(fx.work() / "NAMES.DB", store::Database::Mode::ReadWrite);
  db.exec("UPDATE records SET _pos = _pos * 3 + (_pos / 4294967296) * 17");
}

TEST(InsertPaths, EmptyFilledAndIndexedTargetsAgreeAndContinueTheirPositions) {
  for (const char* existing : {"", "old|00000|000"}) {
    QueryFixture copy, indexed;
    for (QueryFixture* fx : {&copy, &indexed}) {
      writeNames(*fx);
      fx->writeTable(":WORK:MAIL.DB", "Name:A10 | Zip5:A5 | Zip3:A3",
                     *existing ? std::vector<std::string>{existing} : std::vector<std::string>{});
    }
    addIndex(indexed, "MAIL.DB", "Zip5");
    const Outcome a = outcome(copy, ":WORK:MAIL.DB", ":PRIV:INSERTED.DB", copy.run(kNamesIntoMail));
    const Outcome b = outcome(indexed, ":WORK:MAIL.DB", ":PRIV:INSERTED.DB", indexed.run(kNamesIntoMail));
    EXPECT_EQ(a, b) << "existing: " << existing;
    EXPECT_TRUE(hasIndex(indexed, "MAIL.DB"));
    EXPECT_EQ(a.affectedRecords, 4);
    EXPECT_EQ(a.answer, a.byproduct);
    EXPECT_EQ(a.answerPos, a.byproductPos);
    const long long base = *existing ? store::kPosStep : 0;
    ASSERT_EQ(a.byproductPos.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(a.byproductPos[i], base + static_cast<long long>(i + 1) * store::kPosStep);
    const TableText mail = copy.readTable(":WORK:MAIL.DB");
    const std::vector<std::string> added{"c|12345|123", "a|54321|543", "b||", "d|99999|999"};
    std::vector<std::string> expected = *existing ? std::vector<std::string>{existing} : std::vector<std::string>{};
    expected.insert(expected.end(), added.begin(), added.end());
    EXPECT_EQ(mail.rows, expected);
  }
}

TEST(InsertPaths, TheWindowNumbersRecordsAsTheRankDoes) {
  QueryFixture ranked, window;
  for (QueryFixture* fx : {&ranked, &window}) {
    writeNames(*fx);
    fx->writeTable(":WORK:MAIL.DB", "Name:A10 | Zip5:A5 | Zip3:A3", {"old|00000|000"});
  }
  const QueryResult r = ranked.run(kNamesIntoMail, kAllWays & ~wayBit(Way::DirectFill));
  const QueryResult w = window.run(kNamesIntoMail, kPlainOnly);
  EXPECT_EQ(r.ways.front(), Way::RankedScan);
  EXPECT_EQ(w.ways.front(), Way::Plain);
  EXPECT_EQ(outcome(ranked, ":WORK:MAIL.DB", ":PRIV:INSERTED.DB", r),
            outcome(window, ":WORK:MAIL.DB", ":PRIV:INSERTED.DB", w));
}

// Rows that reach the rank out of position order (here made so by a ranked
// scan that reads backwards): the ranked scan, and the direct fill of its
// SQL, decline, and the window numbers the records as the plain way does.
TEST(InsertPaths, ARankedScanOutOfOrderLeavesTheNumberingToTheWindow) {
  const auto runWith = [](WayMask ways, bool backwards) {
    QueryFixture fx;
    writeNames(fx);
    fx.writeTable(":WORK:MAIL.DB", "Name:A10 | Zip5:A5 | Zip3:A3", {"old|00000|000"});
    const CheckedQuery checked = checkQuery(parseQuery(kNamesIntoMail), fx.catalog());
    const CompiledQuery compiled = compileQuery(checked);
    WaySwitches switches = onSmallTables(ways);
    switches.editSql = [backwards](WaySql& w) {
      std::string& scan = w.rankedScan.sql;
      const std::string order = " ORDER BY b0.\"_pos\"";
      EXPECT_EQ(scan.substr(scan.size() - order.size()), order);
      if (backwards) scan += " DESC";
    };
    const RunResult r = QueryRunner(fx.catalog()).run(checked, compiled, switches);
    return std::pair{r.ways.front(), tablesAfter(compiled, checked, r)};
  };
  const auto [plainWay, plain] = runWith(kPlainOnly, false);
  EXPECT_EQ(plainWay, Way::Plain);
  EXPECT_EQ(plain.byproduct.size(), 4u);
  for (WayMask ways : {kAllWays, kAllWays & ~wayBit(Way::DirectFill)}) {
    const auto [way, tables] = runWith(ways, true);
    EXPECT_EQ(way, Way::Plain);
    EXPECT_EQ(tables, plain);
    // In order, the same tables by the way itself.
    const auto [inOrderWay, inOrder] = runWith(ways, false);
    EXPECT_EQ(inOrderWay, ways == kAllWays ? Way::DirectFill : Way::RankedScan);
    EXPECT_EQ(inOrder, plain);
  }
}

// Every table file of WORK and PRIV as rawRows.
std::map<std::string, std::vector<std::string>> allTables(const QueryFixture& fx) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::filesystem::path& dir : {fx.work(), fx.priv()}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".DB") out[entry.path().filename().string()] = rawRows(entry.path());
    }
  }
  return out;
}

// The switches a case runs under besides the plain way: every way on, each
// way alone and every way but one.
std::vector<std::pair<std::string, WayMask>> caseMasks() {
  std::vector<std::pair<std::string, WayMask>> out{{"every way", kAllWays}};
  for (Way w : kFastWays) {
    out.emplace_back("only " + std::string(wayName(w)), wayBit(w));
    out.emplace_back("all but " + std::string(wayName(w)), kAllWays & ~wayBit(w));
  }
  return out;
}

std::string namesOf(const std::vector<Way>& ways) {
  std::string out;
  for (Way w : ways) out += (out.empty() ? "" : ", ") + std::string(wayName(w));
  return out;
}

// Every case of tests/query/cases made with the plain way for every
// statement and under each of caseMasks(): the same tables, value for
// value, stored type for stored type and position for position, the same
// counts and the same errors. With every way on, each query takes the ways
// its case file names, and only ways switched on ever run.
TEST(CasePaths, EveryCaseLeavesTheSameTablesUnderEveryWay) {
  const auto masks = caseMasks();
  std::set<Way> named;
  for (const std::string& file : caseFiles()) {
    SCOPED_TRACE(file);
    const QueryCase c = readCase(file);
    QueryFixture plain;
    std::vector<std::unique_ptr<QueryFixture>> under;
    for (size_t m = 0; m < masks.size(); ++m) under.push_back(std::make_unique<QueryFixture>());
    for (const CaseTable& t : c.tables) {
      plain.writeTable(t.name, t.header, t.rows);
      for (auto& fx : under) fx->writeTable(t.name, t.header, t.rows);
    }
    for (size_t n = 0; n < c.queries.size(); ++n) {
      const CaseQuery& q = c.queries[n];
      SCOPED_TRACE("query " + std::to_string(n + 1));
      const auto runIn = [&](QueryFixture& fx, WayMask mask, QueryResult& r) {
        try {
          r = fx.run(q.text, mask);
          for (Way w : r.ways) EXPECT_TRUE(w == Way::Plain || (mask & wayBit(w))) << wayName(w);
          return std::to_string(r.answerRecords) + " " + std::to_string(r.affectedRecords);
        } catch (const Error& e) {
          return std::string(e.what());
        }
      };
      QueryResult r;
      const std::string plainResult = runIn(plain, kPlainOnly, r);
      for (size_t m = 0; m < masks.size(); ++m) {
        EXPECT_EQ(plainResult, runIn(*under[m], masks[m].second, r)) << masks[m].first;
        if (!q.error.empty()) continue;
        if (m == 0) {
          EXPECT_EQ(r.memberSet, q.linkBySet) << "@link set";
        }
        const auto expected = q.ways.find(masks[m].first);
        if (expected == q.ways.end()) {
          EXPECT_NE(m, 0u) << "@ways of the query missing; it ran " << namesOf(r.ways);
          continue;
        }
        EXPECT_EQ(namesOf(r.ways), expected->second)
            << "@ways " << masks[m].first << "; the run's reasons: " << ::testing::PrintToString(r.reasons);
        named.insert(r.ways.begin(), r.ways.end());
      }
      for (const auto& named_ways : q.ways) {
        const auto& switchName = named_ways.first;
        EXPECT_TRUE(std::any_of(masks.begin(), masks.end(), [&](const auto& m) { return m.first == switchName; }))
            << "@ways names no switch: " << switchName;
      }
    }
    for (size_t m = 0; m < masks.size(); ++m) EXPECT_EQ(allTables(plain), allTables(*under[m])) << masks[m].first;
  }
  // So that agreement is not that of plain runs only: the cases name each way.
  for (Way w : kFastWays) EXPECT_TRUE(named.count(w)) << wayName(w);
}

// Small tables take the plain way on their own, and the trace tells the
// ways each query ran and why.
TEST(CasePaths, SmallTablesTakeThePlainWayAndTheTraceNamesTheWays) {
  const char* count = R"(Query

ANSWER: :WORK:ZC1.DB

 MAIL.DB | Zip5                             |
         | Check calc count all as Quantity |


EndQuery)";
  QueryFixture fx;
  writeMailing(fx);
  const QueryResult small = fx.run(count, kAllWays, kPlainBelowBytes);
  EXPECT_EQ(small.ways, std::vector<Way>{Way::Plain});
  ASSERT_EQ(small.reasons.size(), 2u);
  EXPECT_TRUE(std::regex_match(small.reasons[0],
                               std::regex("every statement: plain: the largest table \\([0-9]+ KiB\\) is below 256 KiB")))
      << small.reasons[0];
  EXPECT_EQ(small.reasons[1], "statement 1: plain: the statement as compiled");
  const auto traced = [&](WayMask ways) {
    ::setenv("DBHOST_TRACE_SQL", "1000000", 1);
    ::testing::internal::CaptureStderr();
    const QueryResult r = fx.run(count, ways);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ::unsetenv("DBHOST_TRACE_SQL");
    return std::pair{r, trace};
  };
  const auto [fast, trace] = traced(kAllWays);
  EXPECT_EQ(fast.ways, std::vector<Way>{Way::GroupedCount});
  EXPECT_TRUE(std::regex_match(
      trace, std::regex("dbhost: plan :WORK:ZC1\\.DB: statement 1: grouped count, [0-9.]+ ms, wrote [0-9.]+ MB\n"
                        "dbhost: way :WORK:ZC1\\.DB: statement 1: not direct fill: the grouped count makes this select\n"
                        "dbhost: way :WORK:ZC1\\.DB: statement 1: grouped count: the answer is group fields and counts only\n")))
      << trace;
  // Switched off, the grouped count leaves the select to the direct fill.
  const auto [filled, why] = traced(kAllWays & ~wayBit(Way::GroupedCount));
  EXPECT_EQ(filled.ways, std::vector<Way>{Way::DirectFill});
  EXPECT_NE(why.find("dbhost: way :WORK:ZC1.DB: switched off: grouped count\n"), std::string::npos) << why;

  // Every statement traced, each timed to the microsecond: a clock of whole
  // milliseconds would give ".000" on every line.
  ::setenv("DBHOST_TRACE_SQL", "0", 1);
  ::testing::internal::CaptureStderr();
  fx.run(count, kPlainOnly);
  const std::string all = ::testing::internal::GetCapturedStderr();
  ::unsetenv("DBHOST_TRACE_SQL");
  const std::regex line("dbhost: sql +([0-9]+)\\.([0-9]{3}) ms ");
  int lines = 0, fractions = 0;
  for (auto it = std::sregex_iterator(all.begin(), all.end(), line); it != std::sregex_iterator(); ++it) {
    ++lines;
    fractions += (*it)[2] != "000";
  }
  EXPECT_GT(lines, 5) << all;
  EXPECT_GT(fractions, 0) << all;
}

}  // namespace
}  // namespace dbhost::query::testing
