// The stages on their own (tokens, parser, compiler) and behaviours that need
// more records than a case file holds well: positions of inserted records,
// exact money products, arithmetic.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbhost/error.h"
#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_parser.h"
#include "query/query_tokens.h"
#include "query_fixture.h"
#include "store/table_format.h"

namespace dbhost::query::testing {
namespace {

TEST(QueryTokens, WordsCarryPositionsAndKeywordsIgnoreCase) {
  const std::vector<Token> t = tokenizeCell(Cell{"CHECK 2, CALC Count ALL as Quantity", {6, 20}});
  ASSERT_EQ(t.size(), 8u);
  EXPECT_TRUE(t[0].is(Keyword::Check));
  EXPECT_EQ(t[1].kind, TokenKind::Number);
  EXPECT_EQ(t[1].pos.column, 26);
  EXPECT_EQ(t[2].kind, TokenKind::Comma);
  EXPECT_TRUE(t[3].is(Keyword::Calc));
  EXPECT_TRUE(t[5].is(Keyword::All));
  EXPECT_EQ(t[7].kind, TokenKind::Name);
  EXPECT_EQ(t[7].keyword, Keyword::None);
  const std::vector<Token> e = tokenizeCell(Cell{"changeto (_c+1.5)*-2 <= <>", {1, 1}});
  std::vector<std::string> texts;
  for (const Token& x : e) texts.push_back(x.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"changeto", "(", "_c", "+", "1.5", ")", "*", "-", "2", "<=", "<>"}));
}

TEST(QueryParser, CellsBelongToFieldsByBarsNotByAlignment) {
  // The rate spliced in pushes the last bar past the heading's.
  const ParsedQuery q = parseQuery(
      R"(Query

ANSWER: :PRIV:ANSWER.DB

 CATEGORY.DB | Cat | Quantity | Postage |
             | <3  | _c       | changeto _c * 0.290 |


EndQuery)");
  ASSERT_EQ(q.blocks.size(), 1u);
  const ParsedBlock& b = q.blocks[0];
  EXPECT_EQ(b.table.name, "CATEGORY.DB");
  ASSERT_EQ(b.cells.size(), 3u);
  EXPECT_EQ(b.cells[0].conditions.at(0).op, CompareOp::Lt);
  EXPECT_EQ(b.cells[0].conditions.at(0).value.text, "3");
  EXPECT_EQ(b.cells[1].conditions.at(0).element, "_c");
  ASSERT_TRUE(b.cells[2].changeto);
  EXPECT_EQ(b.cells[2].changeto->kind, Expr::Kind::Mul);
  EXPECT_EQ(b.cells[2].changeto->right->text, "0.290");
  EXPECT_EQ(b.cells[2].changeto->pos.column, 45);  // the '*'
}

TEST(QueryParser, FrameWordsIgnoreCaseAndAMissingCellIsEmpty) {
  const ParsedQuery q = parseQuery(R"(query

answer: :WORK:X.DB

 MAIL.DB | Zip | Cat |
  insert | _z

endquery
)");
  EXPECT_EQ(q.answer.name, ":WORK:X.DB");
  EXPECT_TRUE(q.blocks[0].insert);
  EXPECT_FALSE(q.blocks[0].cells[0].empty);
  EXPECT_TRUE(q.blocks[0].cells[1].empty);
}

class CompiledQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_.writeTable(":WORK:MAIL.DB", "Zip:A10 | Zip3:A3 | Cat:A1", {});
    fx_.writeTable(":WORK:3DGTZIP.DB", "Zip3:A3 | Quantity:N", {});
  }
  CompiledQuery compile(const std::string& text) { return compileQuery(checkQuery(parseQuery(text), fx_.catalog())); }
  QueryFixture fx_;
};

TEST_F(CompiledQueries, ValuesAreBoundAndEachFileIsAttachedOnce) {
  const CompiledQuery c = compile(
      R"(Query

ANSWER: :PRIV:ANSWER.DB

 3DGTZIP.DB | Zip3 | Quantity |
            | _zip | >49      |

 MAIL.DB | Zip3 | Cat               |
         | _zip | blank, changeto 2 |

 MAIL.DB | Zip |
         | "x" |


EndQuery)");
  EXPECT_EQ(c.kind, QueryKind::Change);
  EXPECT_EQ(c.tables.size(), 2u);  // MAIL.DB twice in the text, attached once
  ASSERT_EQ(c.statements.size(), 3u);
  for (const SqlStatement& s : c.statements) {
    EXPECT_EQ(s.sql.find("49"), std::string::npos) << s.sql;
    EXPECT_EQ(s.sql.find("'"), std::string::npos) << s.sql;
  }
  const auto& params = c.statements[0].params;
  EXPECT_NE(std::find(params.begin(), params.end(), Value{49.0}), params.end());
  EXPECT_NE(std::find(params.begin(), params.end(), Value{std::string("x")}), params.end());
  EXPECT_NE(std::find(c.statements[1].params.begin(), c.statements[1].params.end(), Value{std::string("2")}),
            c.statements[1].params.end());
}

TEST(QueryInsert, NewRecordsFollowTheLastInTheSourcesOrder) {
  QueryFixture fx;
  fx.writeTable(":WORK:SRC.DB", "Name:A5", {"c", "a", "b"});
  fx.writeTable(":WORK:DST.DB", "Name:A5 | Note:A5", {"old|n"});
  const QueryResult r = fx.run(R"(Query

ANSWER: :PRIV:ANSWER.DB

 SRC.DB | Name |
        | _n   |

 DST.DB | Name |
 Insert | _n   |


EndQuery)");
  EXPECT_EQ(r.affectedRecords, 3);
  EXPECT_EQ(r.answerRecords, 3);
  EXPECT_EQ(fx.readTable(":WORK:DST.DB").rows, (std::vector<std::string>{"old|n", "c|", "a|", "b|"}));
  const std::vector<long long> pos = fx.readPositions(":WORK:DST.DB");
  for (size_t i = 0; i < pos.size(); ++i) EXPECT_EQ(pos[i], static_cast<long long>(i + 1) * store::kPosStep);
}

TEST(QueryMoney, ProductsIntoMoneyAreExactToTheTenThousandth) {
  QueryFixture fx;
  std::vector<std::vector<Value>> rows;
  for (int q = 0; q <= 20000; ++q) rows.push_back({static_cast<double>(q), std::monostate{}, std::monostate{}});
  fx.writeTable(":WORK:C.DB", Schema{{"Quantity", FieldType::number()}, {"Postage", FieldType::money()}, {"Third", FieldType::money()}}, rows);
  fx.run(R"(Query

ANSWER: :PRIV:ANSWER.DB

 C.DB | Quantity | Postage            | Third |
      | _c       | changeto _c * 0.290 | changeto _c * 0.33333 / 3 |


EndQuery)");
  const auto out = fx.readValues(":WORK:C.DB");
  ASSERT_EQ(out.size(), rows.size());
  for (size_t q = 0; q < out.size(); ++q) {
    const auto n = static_cast<std::int64_t>(q);
    ASSERT_EQ(std::get<Money>(out[q][1]).units, n * 2900) << q;
    // q * 0.33333 / 3 = q * 0.11111 = q * 1111.1 ten-thousandths, rounded half away from zero
    ASSERT_EQ(std::get<Money>(out[q][2]).units, (n * 11111 + 5) / 10) << q;
  }
  EXPECT_EQ(std::get<Money>(out[1234][1]), Money{3578600});  // 357.86
}

TEST(QueryArithmetic, ExpressionsFollowPrecedenceAndBlankStaysBlank) {
  QueryFixture fx;
  fx.writeTable(":WORK:T.DB", "A:N | M:$ | R:N | S:$", {"4|2.5||", "|1||"});
  fx.run(R"(Query

ANSWER: :PRIV:ANSWER.DB

 T.DB | A  | M  | R                           | S                 |
      | _a | _m | changeto (_a + 2) * 1.5 - _a / 8 | changeto -_m * 2 + 0.0001 |


EndQuery)");
  EXPECT_EQ(fx.readTable(":WORK:T.DB").rows, (std::vector<std::string>{"4|2.50|8.5|-4.9999", "|1.00||-1.9999"}));
}

TEST(QueryAnswer, TypesComeFromTheSourceAndTheAnswerIsWrittenAnew) {
  QueryFixture fx;
  fx.writeTable(":WORK:MAIL.DB", "Zip5:A5 | P:$ | I:I", {"12345|1.5|2", "12345|2|3", "54321||"});
  fx.writeTable(":WORK:OUT.DB", "Other:N", {"1"});
  const QueryResult r = fx.run(R"(Query

ANSWER: :WORK:out.db

 MAIL.DB | Zip5  | P                   | I |
         | Check | calc sum as Total | calc sum as SumI |


EndQuery)");
  EXPECT_EQ(r.answerRecords, 2);
  EXPECT_EQ(r.answerFile.filename(), "OUT.DB");
  const TableText t = fx.readTable(":WORK:OUT.DB");
  EXPECT_EQ(t.header, "Zip5:A5|Total:$|SumI:I");
  EXPECT_EQ(t.rows, (std::vector<std::string>{"12345|3.50|5", "54321|0.00|0"}));
}

}  // namespace
}  // namespace dbhost::query::testing
