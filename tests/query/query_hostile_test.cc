// Names and values that look like SQL can never make a query do more than its
// words: stored values, field names and quoted constants travel as data.
#include <gtest/gtest.h>

#include "dbhost/error.h"
#include "query_fixture.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::query::testing {
namespace {

// Runs whole query texts through a fresh fixture and compares the tables, read back as text, with
// exact expected rows. The first tests put SQL fragments into stored values, field names, quoted
// constants and table names. The parameterized test feeds texts that pass a size limit and checks
// the message, its length and that the files are unchanged; its partner runs expressions at the
// limit. The last test holds a transaction on a table from a second connection while the query
// runs.
const std::string kEvil = "1'; DROP TABLE records; --";

// Three queries feed each other, so their order matters: the first fills MAIL.DB from NAMES.DB,
// the second counts its Zip5 groups into ZC1.DB, and the third links MAIL.DB to ZC1.DB by Zip5 and
// sets Cat.
TEST(QueryHostile, StoredValuesAreCopiedCountedAndMatchedAsData) {
  QueryFixture fx;
  fx.writeTable(":WORK:NAMES.DB", Schema{{"Name", FieldType::alpha(30)}, {"Zip", FieldType::alpha(30)}},
                {{std::string("Robert\"); DROP TABLE x; --"), kEvil}, {std::string("Ann"), std::string("12345")}});
  fx.writeTable(":WORK:MAIL.DB", "Name:A30 | Zip:A30 | Zip5:A5 | Cat:A1", {});
  fx.run(R"(Query

ANSWER: :PRIV:ANSWER.DB

 NAMES.DB | Name | Zip |
          | _n   | _z  |

 MAIL.DB | Name | Zip | Zip5 |
 Insert  | _n   | _z  | _z   |


EndQuery)");
  // The answer goes to WORK as ZC1.DB because the next query reads it as a table.
  fx.run(R"(Query

ANSWER: :WORK:ZC1.DB

 MAIL.DB | Zip5                        |
         | Check calc count all as Quantity |


EndQuery)");
  fx.run(R"(Query

ANSWER: :PRIV:ANSWER.DB

 MAIL.DB | Zip5 | Cat        |
         | _z   | changeto 1 |

 ZC1.DB | Zip5 |
        | _z   |


EndQuery)");
  // Zip5 is an A5 field, so kEvil is cut to its first five characters, "1'; D", while Zip keeps it
  // whole. Cat is 1 in both records, which shows that the cut value also matched itself through
  // the link.
  EXPECT_EQ(fx.readTable(":WORK:MAIL.DB").rows,
            (std::vector<std::string>{"Robert\"); DROP TABLE x; --|" + kEvil + "|1'; D|1", "Ann|12345|12345|1"}));
  EXPECT_EQ(fx.readTable(":WORK:ZC1.DB").rows, (std::vector<std::string>{"1'; D|1", "12345|1"}));
  EXPECT_EQ(fx.readTable(":WORK:NAMES.DB").rows.size(), 2u);
}

// Headings match fields without regard to case: na"me finds Na"me and SELECT finds select. The
// answer takes the table's spelling, and select is missing from it because that cell has a
// condition but no Check.
TEST(QueryHostile, FieldNamesWithQuotesAndSqlWordsAreQuotedIdentifiers) {
  QueryFixture fx;
  const Schema schema{{"Na\"me", FieldType::alpha(10)},
                      {"x; DROP TABLE records; --", FieldType::alpha(10)},
                      {"select", FieldType::number()}};
  fx.writeTable(":WORK:T.DB", schema, {{std::string("a"), std::string("b"), 1.0}, {std::string("c"), std::string("d"), 2.0}});
  fx.run(R"(Query

ANSWER: :WORK:OUT.DB

 T.DB | na"me | x; DROP TABLE records; -- | SELECT |
      | Check | Check                     | >1     |


EndQuery)");
  const TableText out = fx.readTable(":WORK:OUT.DB");
  EXPECT_EQ(out.header, "Na\"me:A10|x; DROP TABLE records; --:A10");
  EXPECT_EQ(out.rows, (std::vector<std::string>{"c|d"}));
  EXPECT_EQ(fx.readTable(":WORK:T.DB").rows.size(), 2u);
}

// Only the record whose whole Zip equals the constant gets Cat 1. The other two must keep a blank
// Cat, so a condition that matched too much would show.
TEST(QueryHostile, QuotedConstantsAreBoundValues) {
  QueryFixture fx;
  fx.writeTable(":WORK:T.DB", Schema{{"Zip", FieldType::alpha(30)}, {"Cat", FieldType::alpha(1)}},
                {{kEvil, std::monostate{}}, {std::string("x' OR '1'='1"), std::monostate{}}, {std::string("z"), std::monostate{}}});
  fx.run(R"(Query

ANSWER: :PRIV:ANSWER.DB

 T.DB | Zip                              | Cat        |
      | "1'; DROP TABLE records; --"     | changeto 1 |


EndQuery)");
  EXPECT_EQ(fx.readTable(":WORK:T.DB").rows,
            (std::vector<std::string>{kEvil + "|1", "x' OR '1'='1|", "z|"}));
}

TEST(QueryHostile, TableNamesCannotLeaveTheirDirectory) {
  QueryFixture fx;
  // T.DB exists with its Zip field, so in the second query below only the ANSWER name can be at
  // fault.
  fx.writeTable(":WORK:T.DB", "Zip:A5", {"1"});
  for (const char* name : {"../T.DB", ":WORK:../T.DB", "a/b.DB"}) {
    EXPECT_THROW(fx.run(std::string("Query\n\nANSWER: :WORK:OUT.DB\n\n ") + name + R"( | Zip   |
      | Check |


EndQuery)"),
                 Error)
        << name;
    EXPECT_THROW(fx.run(std::string("Query\n\nANSWER: ") + name + R"(

 T.DB | Zip   |
      | Check |


EndQuery)"), Error)
        << name;
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A query over T.DB (fields A, B, N, P) whose heading is `heading` and row
// `row`, the row starting at line 6.
std::string overT(const std::string& heading, const std::string& row) {
  return "Query\n\nANSWER: :WORK:OUT.DB\n\n T.DB " + heading + "\n      " + row + "\n\n\nEndQuery";
}

// The row starts at column 7, so the expression starts at column 18; the columns expected for long
// expressions count from there.
std::string changeP(const std::string& expression) { return overT("| P |", "| changeto " + expression + " |"); }

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. The message need only occur somewhere in the error's text.
struct LimitCase {
  const char* name;
  std::string text;
  const char* message;
};

std::vector<LimitCase> limitCases() {
  std::string blocks;
  for (int i = 0; i < 17; ++i) blocks += R"( T.DB | A     |
      | Check |

)";
  std::string tables;
  for (int i = 1; i <= 9; ++i) tables += " T" + std::to_string(i) + R"(.DB | A     |
        | Check |

)";
  // Positions point at the first item too many. In LongSum the 33rd '+' stands at column 20 + 32 *
  // 4 = 148; in ManyFields the 257th A stands at 9 + 256 * 4 = 1033. ManyConditions has 17 cells
  // of 16 items, 272 conditions, so no cell passes its own limit.
  return {
      {"TextOfBlankLines", "Query\n" + std::string(std::size_t{2} << 20, '\n') + "EndQuery",
       "the query text is 2097166 bytes long: a query is at most 1048576 bytes"},
      {"LongWord", overT("| A |", "| " + std::string(20000, 'x') + " |"),
       "line 6, column 9: 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...' is longer than 16384 bytes"},
      {"LongQuotedText", overT("| A |", "| \"" + std::string(30000, 'y') + "\" |"), "line 6, column 9: 'yyyy"},
      {"LongFieldName", overT("| " + std::string(17000, 'F') + " |", "| Check |"),
       "line 5, column 9: 'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF...' is longer than 16384 bytes"},
      {"ManyBlocks", "Query\n\nANSWER: :WORK:OUT.DB\n\n" + blocks + "\nEndQuery",
       "line 53, column 2: a query holds at most 16 tables"},
      {"ManyDifferentTables", "Query\n\nANSWER: :WORK:OUT.DB\n\n" + tables + "\nEndQuery",
       "line 29, column 2: a query reads at most 8 different tables"},
      {"ManyFields", overT("|" + repeat(" A |", 257), "| Check |"), "line 5, column 1033: the heading of T.DB names more than 256 fields"},
      {"ManyItemsInACell", overT("| A |", "| " + repeat("blank, ", 16) + "blank |"),
       "line 6, column 121: a cell holds at most 16 items joined by ','"},
      {"ManyConditions", overT(repeat("| A ", 17) + "|", repeat("| " + repeat("blank, ", 15) + "blank ", 17) + "|"),
       "a query holds at most 256 conditions"},
      {"LongSum", changeP("1" + repeat(" + 1", 33)), "line 6, column 148: the expression after 'changeto' is too long or nested too deeply"},
      {"SumOf20000Terms", changeP("1" + repeat("+1", 19999)), "line 6, column 83: the expression after 'changeto' is too long or nested too deeply"},
      {"DeepParentheses", changeP(repeat("(", 40) + "1" + repeat(")", 40)),
       "line 6, column 50: the expression after 'changeto' is too long or nested too deeply"},
      {"ManySigns", changeP(repeat("- ", 40) + "1"), "line 6, column 82: the expression after 'changeto' is too long or nested too deeply"},
  };
}

class QueryLimitTest : public ::testing::TestWithParam<LimitCase> {};

// Each limit is named at the cell that passes it, the error quotes at most a
// short excerpt of the text, and nothing is written.
TEST_P(QueryLimitTest, FailsWithTheLimitAndAShortMessage) {
  const LimitCase& c = GetParam();
  QueryFixture fx;
  fx.writeTable(":WORK:T.DB", "A:A5 | B:A5 | N:N | P:$", {"a|b|1|1"});
  // T1.DB to T9.DB exist so that ManyDifferentTables cannot fail for a missing table instead.
  for (int i = 1; i <= 9; ++i) fx.writeTable(":WORK:T" + std::to_string(i) + ".DB", "A:A5", {"a"});
  const auto before = fx.snapshot();
  try {
    fx.run(c.text);
    FAIL() << "the query ran";
  } catch (const Error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(c.message), std::string::npos) << what.substr(0, 500);
    EXPECT_LT(what.size(), 300u) << what.substr(0, 500);
  }
  // Compared with == inside EXPECT_TRUE, so a failure does not print the bytes of every file.
  EXPECT_TRUE(before == fx.snapshot());
}

INSTANTIATE_TEST_SUITE_P(Limits, QueryLimitTest, ::testing::ValuesIn(limitCases()),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Expressions of exactly the most symbols, in the shapes that nest their SQL
// deepest, still run and store their value.
TEST(QueryLimits, ExpressionsAtTheLimitRun) {
  // Term i has i - 1 zeros after the point, so each of the 32 additions brings one more decimal
  // place: 1 + 0.1 + 0.01 and so on. The money field keeps 1.1111.
  std::string growingScale = "1";
  for (int i = 1; i <= 32; ++i) growingScale += " + 0." + std::string(static_cast<size_t>(i - 1), '0') + "1";
  // Operators, signs and opening parentheses count together: 16 times "(1 + " makes 32 symbols, as
  // do 31 signs and one parenthesis. The odd number of signs leaves -3.00.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"1" + repeat(" + 1", 32), "33.00"},
      {growingScale, "1.1111"},
      {repeat("(", 16) + "2" + repeat(")", 16), "2.00"},
      {repeat("(1 + ", 16) + "1" + repeat(")", 16), "17.00"},
      {repeat("- ", 31) + "(3)", "-3.00"},
      {"_p" + repeat(" * 1", 32), "1.00"},
  };
  for (const auto& [expression, value] : cases) {
    QueryFixture fx;
    fx.writeTable(":WORK:T.DB", "A:A5 | B:A5 | N:N | P:$", {"a|b|1|1"});
    // The _p in the cell stands for P's value before the change, 1 here, which the last case
    // multiplies; the other cases leave it unused.
    fx.run(overT("| P |", "| _p, changeto " + expression + " |"));
    EXPECT_EQ(fx.readTable(":WORK:T.DB").rows, (std::vector<std::string>{"a|b|1|" + value})) << expression;
  }
}

// Another program's transaction on a table: a table only read is read as it
// was last committed while the other program has not begun to commit; a table
// that the query would write, or one the other program is committing, makes
// the query fail naming the table, with nothing changed.
TEST(QueryLocks, AnotherProgramsTransactionIsNamed) {
  struct LockCase {
    const char* lock;    // what the other program began
    bool change;         // the query changes NAMES.DB rather than reading it
    const char* result;  // empty: the query runs
  };
  // BEGIN IMMEDIATE reserves writing but still lets others read, so only the changing query fails
  // under it. BEGIN EXCLUSIVE shuts readers out too, as a commit in progress does.
  const LockCase cases[]{
      {"BEGIN IMMEDIATE", false, ""},
      {"BEGIN EXCLUSIVE", false, "table NAMES.DB is being written by another program: try again when it is done"},
      {"BEGIN IMMEDIATE", true, "table NAMES.DB is being written by another program: try again when it is done"},
  };
  for (const LockCase& c : cases) {
    QueryFixture fx;
    fx.writeTable(":WORK:NAMES.DB", "Name:A10 | Zip:A5", {"Ann|12345", "Bob|54321"});
    store::Database other(fx.work() / "NAMES.DB", store::Database::Mode::ReadWrite);
    other.exec(c.lock);
    // This update is never committed, so a query that reads the table must still see 12345 and
    // 54321, not 00000.
    other.exec("UPDATE " + store::quoteIdentifier(store::kRecordsTable) + " SET " + store::quoteIdentifier("Zip") +
               " = '00000'");
    // Taken after the other connection's update, so whatever that left in the directory is in both
    // snapshots.
    const auto before = fx.snapshot();
    const std::string text =
        c.change ? R"(Query

ANSWER: :PRIV:ANSWER.DB

 NAMES.DB | Zip          |
          | changeto "1" |


EndQuery)"
                 : R"(Query

ANSWER: :WORK:OUT.DB

 NAMES.DB | Zip   |
          | Check |


EndQuery)";
    try {
      fx.run(text);
      // Reached only when the query ran, so a case that expects an error fails here.
      EXPECT_STREQ(c.result, "") << c.lock;
      EXPECT_EQ(fx.readTable(":WORK:OUT.DB").rows, (std::vector<std::string>{"12345", "54321"}));
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.result), std::string::npos) << c.lock << ": " << e.what();
      // An empty result is found in any message, so the check above would pass for a query that
      // should have run; this one catches it.
      EXPECT_NE(*c.result, '\0') << c.lock << ": " << e.what();
      EXPECT_TRUE(before == fx.snapshot()) << c.lock;
    }
    // Comes after the snapshot comparison, since the transaction must stay open until the query's
    // outcome is checked.
    other.exec("ROLLBACK");
  }
}

}  // namespace
}  // namespace dbhost::query::testing
