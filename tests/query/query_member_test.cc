// A change linked to other blocks by one alpha field tests its link by the
// runner's hash set of the keys instead of `x IN (SELECT ...)`. The IN is the
// meaning: the SQL function answers each value as the IN does, and a change
// leaves the same tables, byte for byte in their stored values and types,
// whether the set was made, was refused past its cap, or is not compiled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbhost/error.h"
#include "query/query_functions.h"
#include "query/ways/member_set.h"
#include "query/ways/way_sql.h"
#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_parser.h"
#include "query/query_runner.h"
#include "query_fixture.h"
#include "store/sqlite_db.h"

namespace dbhost::query::testing {
namespace {

// --- the function against the IN, value by value ----------------------------

// A connection with k(x), the keys, and p(v), the probes, both of text
// affinity as the tables' alpha columns are.
store::Database keysAndProbes(const std::string& keys) {
  store::Database db(":memory:", store::Database::Mode::Create);
  registerMemberFunction(db.raw());
  db.exec("CREATE TABLE k(x TEXT); CREATE TABLE p(v TEXT);" + keys +
          "INSERT INTO p VALUES (NULL), ('a'), ('A'), ('ab'), ('ab '), (''), ('\xc3\xa9'), ('e'), (x'61'), ('zz');");
  return db;
}

TEST(MemberSet, TheFunctionAnswersAsTheInDoes) {
  const char* keySets[] = {
      "INSERT INTO k VALUES ('a'), ('ab'), ('\xc3\xa9'), ('a'), ('');",
      "INSERT INTO k VALUES ('a'), (NULL);",  // a blank key: no match is blank, not false
      "INSERT INTO k VALUES (NULL);",
      "",  // no keys: false even for a blank value
  };
  for (const char* keys : keySets) {
    store::Database db = keysAndProbes(keys);
    const std::unique_ptr<MemberSet> set = MemberSet::collect(db, SqlStatement{"SELECT x FROM k", {}}, 100);
    ASSERT_TRUE(set) << keys;
    WayStatement probe;
    probe.sql = "SELECT quote(v), quote(" + std::string(kMemberFunction) + "(?1, v)), quote(v IN (SELECT x FROM k)) FROM p";
    probe.params = {Value{}};
    probe.hints.member.setParam = 1;
    store::Statement stmt = db.prepare(probe.sql);
    bindMemberSet(stmt, probe, set.get());
    int rows = 0;
    while (stmt.step()) {
      ++rows;
      EXPECT_EQ(stmt.columnText(1), stmt.columnText(2)) << keys << " value " << stmt.columnText(0);
    }
    EXPECT_EQ(rows, 10);
  }
}

TEST(MemberSet, KeysPastTheCapOrNotTextMakeNoSet) {
  store::Database db = keysAndProbes("INSERT INTO k VALUES ('a'), ('b'), ('a'), (NULL), ('c');");
  const SqlStatement keys{"SELECT x FROM k", {}};
  // Three distinct keys; a repeated key and the blank count for nothing.
  EXPECT_FALSE(MemberSet::collect(db, keys, 2));
  const std::unique_ptr<MemberSet> three = MemberSet::collect(db, keys, 3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->size(), 3u);
  db.exec("CREATE TABLE n(x); INSERT INTO n VALUES ('a'), (7);");
  EXPECT_FALSE(MemberSet::collect(db, SqlStatement{"SELECT x FROM n", {}}, 100));
  // A statement that binds the set but finds no set bound fails, never
  // answers.
  store::Statement bare = db.prepare("SELECT " + std::string(kMemberFunction) + "(?1, 'a')");
  EXPECT_THROW(bare.step(), Error);
}

// --- whole changes, each way -------------------------------------------------

// T.DB: keys of every awkward kind in an A5 field, with a blank; LONG.DB and
// SHORT.DB: keys in fields wider and narrower than it; SELF links T to itself.
void writeTables(QueryFixture& fx) {
  const std::vector<std::string> keys{"12345", "1234", "", "abc", "ABC", "ab c", "\xc3\xa9t\xc3\xa9", "99999", "123"};
  std::vector<std::string> rows;
  for (int i = 0; i < 72; ++i) {
    rows.push_back(keys[static_cast<size_t>(i) % keys.size()] + "|" + std::to_string(i % 3) + "||" +
                   std::to_string(i));
  }
  fx.writeTable(":WORK:T.DB", "K:A5 | G:A1 | Cat:A1 | N:N", rows);
  fx.writeTable(":WORK:LONG.DB", "K:A8 | F:A1", {"12345|y", "1234567|y", "abc|n", "|y", "\xc3\xa9t\xc3\xa9|y", "12345|y"});
  fx.writeTable(":WORK:SHORT.DB", "K:A3 | F:A1", {"123|y", "ab|y", "ABC|y"});
  fx.writeTable(":WORK:EMPTY.DB", "K:A5", {});
  fx.writeTable(":WORK:NUM.DB", "N:N", {"3", "4", "70"});
}

std::string change(const std::string& target, const std::string& others) {
  return R"(Query

ANSWER: :PRIV:ANSWER.DB

 T.DB | K | G | Cat | N |
      )" + target + "\n\n" + others +
         "\n\nEndQuery";
}

const char* kLinked[] = {
    // A blank key on the other side; a wider field; a condition there.
    "| _k | | changeto 1 | |", R"( LONG.DB | K  | F   |
         | _k | "y" |
)",
    // Keys shorter than some values, case apart; a condition on the target.
    "| _k | <>\"2\" | changeto 2 | |", R"( SHORT.DB | K  |
          | _k |
)",
    // No keys: nothing changes.
    "| _k | | changeto 3 | |", R"( EMPTY.DB | K  |
          | _k |
)",
    // The other block's value put into the target.
    "| _k | | changeto _f | |", R"( LONG.DB | K  | F  |
         | _k | _f |
)",
    // Two other blocks joined among themselves.
    "| _k | | changeto 4 | |", R"( LONG.DB | K  | F  |
         | _k | _f |

 SHORT.DB | F  |
          | _f |
)",
    // T linked to itself: the set holds the keys of T as it was (in place).
    "| _k | \"1\" | changeto 5 | |", R"( T.DB | K  | G   |
      | _k | "0" |
)",
};

enum class LinkBy { Set, In, PastCap };

// Each key the IN's subquery yields made 1 / 0 + key: run, it fails.
void poisonIn(std::string& sql) {
  const std::string in = " IN (SELECT ";
  for (size_t at = sql.find(in); at != std::string::npos; at = sql.find(in, at + 1)) {
    sql.insert(at + in.size(), std::string(kDivideFunction) + "(1, 0) + ");
  }
}

// Runs the change of kLinked[2 * c] on fresh tables with its link tested
// `by`, in place when `index` (the runner never rewrites a table with an
// index); with `poison`, the IN of each statement fails should its subquery
// run.
QueryTables runChange(size_t c, LinkBy by, bool index, bool poison = false) {
  QueryFixture fx;
  writeTables(fx);
  if (index) indexFieldK(fx.work() / "T.DB");
  const CheckedQuery checked = checkQuery(parseQuery(change(kLinked[2 * c], kLinked[2 * c + 1])), fx.catalog());
  CompiledQuery compiled = compileQuery(checked);
  EXPECT_FALSE(compileWays(checked, compiled, true).memberKeys.sql.empty()) << kLinked[2 * c];
  WaySwitches switches = onSmallTables(by == LinkBy::In ? kAllWays & ~wayBit(Way::MemberSet) : kAllWays);
  if (by == LinkBy::PastCap) switches.tuning.memberLimit = 1;
  if (poison) {
    for (SqlStatement& s : compiled.statements) poisonIn(s.sql);
    switches.editSql = [](WaySql& w) {
      for (WayStatement* s : {&w.statements[0], &w.statements[1], &w.rewrite, &w.answerFromTarget, &w.matchCount,
                              &w.matchCountWhole}) {
        poisonIn(s->sql);
      }
    };
  }
  const RunResult r = QueryRunner(fx.catalog()).run(checked, compiled, switches);
  // (Past a cap of one key, a link of no key still takes the set.)
  if (by != LinkBy::PastCap) {
    EXPECT_EQ(r.memberSet, by == LinkBy::Set) << kLinked[2 * c];
  }
  return tablesAfter(compiled, checked, r);
}

TEST(MemberSet, ChangesLeaveTheSameTablesWithTheSetWithoutItAndPastItsCap) {
  for (size_t c = 0; c < std::size(kLinked) / 2; ++c) {
    for (bool index : {false, true}) {
      const QueryTables byIn = runChange(c, LinkBy::In, index);
      EXPECT_EQ(runChange(c, LinkBy::Set, index), byIn) << kLinked[2 * c] << " index " << index;
      EXPECT_EQ(runChange(c, LinkBy::PastCap, index), byIn) << kLinked[2 * c] << " index " << index;
      EXPECT_EQ(byIn.answer.size(), static_cast<size_t>(byIn.answerRecords));
    }
  }
  // What the first change does, so that agreement is not agreement on
  // nothing: of the 9 keys "12345" (twice a key) and "été" match, but not
  // the blank (a blank key is there too), "abc" (its key's record fails the
  // condition) nor "1234" (a prefix of "1234567").
  const QueryTables t = runChange(0, LinkBy::Set, false);
  EXPECT_EQ(t.affectedRecords, 2 * 72 / 9);
  EXPECT_EQ(runChange(2, LinkBy::Set, false).affectedRecords, 0);
}

TEST(MemberSet, WithTheSetTheInNeverRuns) {
  for (bool index : {false, true}) {
    EXPECT_EQ(runChange(0, LinkBy::Set, index, /*poisonIn=*/true), runChange(0, LinkBy::In, index)) << index;
    EXPECT_EQ(runChange(5, LinkBy::Set, index, /*poisonIn=*/true), runChange(5, LinkBy::In, index)) << index;
    // Past the cap the IN runs: the poisoned IN fails the query.
    EXPECT_THROW(runChange(0, LinkBy::PastCap, index, /*poisonIn=*/true), Error) << index;
  }
}

TEST(MemberSet, OnlyOneLinkOfTwoAlphaFieldsTakesTheSet) {
  QueryFixture fx;
  writeTables(fx);
  struct Compiled {
    CheckedQuery checked;
    CompiledQuery plain;
    WaySql bySet;
  };
  const auto compiled = [&](const std::string& target, const std::string& others) {
    Compiled c{checkQuery(parseQuery(change(target, others)), fx.catalog()), {}, {}};
    c.plain = compileQuery(c.checked);
    c.bySet = compileWays(c.checked, c.plain, /*linkBySet=*/true);
    return c;
  };
  const Compiled one = compiled(kLinked[0], kLinked[1]);
  EXPECT_EQ(one.bySet.memberKeys.sql.find("SELECT b1.\"K\" FROM "), 0u) << one.bySet.memberKeys.sql;
  EXPECT_EQ(one.bySet.memberKeys.params.size(), 1u);  // the condition "y"
  for (const WayStatement* s : {&one.bySet.statements[0], &one.bySet.statements[1], &one.bySet.rewrite,
                                &one.bySet.answerFromTarget, &one.bySet.matchCount, &one.bySet.matchCountWhole}) {
    EXPECT_GT(s->hints.member.setParam, 0) << s->sql;
    EXPECT_EQ(s->sql.find(" IN ("), std::string::npos) << s->sql;
  }
  EXPECT_EQ(one.bySet.statements[2].hints.member.setParam, 0);  // the answer from CHANGED.DB tests nothing
  // The plain statements test the link by its IN, and know of no set.
  EXPECT_NE(one.plain.statements[1].sql.find("b0.\"K\" IN (SELECT b1.\"K\" FROM "), std::string::npos)
      << one.plain.statements[1].sql;
  for (const SqlStatement& s : one.plain.statements) EXPECT_EQ(s.sql.find(kMemberFunction), std::string::npos) << s.sql;

  // Two links, a link of numbers, no link at all: the IN (or EXISTS) alone.
  for (const auto& [target, others] :
       {std::pair{"| _k | _f | changeto 1 | |", R"( LONG.DB | K  | F  |
         | _k | _f |
)"},
        std::pair{"| | | changeto 1 | _n |", R"( NUM.DB | N  |
        | _n |
)"},
        std::pair{"| | | changeto 1 | |", R"( NUM.DB | N   |
        | 3 |
)"}}) {
    const Compiled c = compiled(target, others);
    EXPECT_TRUE(c.bySet.memberKeys.sql.empty()) << target;
    for (const WayStatement& s : c.bySet.statements) {
      EXPECT_EQ(s.hints.member.setParam, 0) << s.sql;
      EXPECT_EQ(s.sql.find(kMemberFunction), std::string::npos) << s.sql;
    }
  }
}

}  // namespace
}  // namespace dbhost::query::testing
