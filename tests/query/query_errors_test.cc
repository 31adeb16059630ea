// Query texts that must fail: each gives "line L, column C: ..." naming what
// was expected or what is wrong, and leaves every file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbhost/error.h"
#include "query_fixture.h"

namespace dbhost::query::testing {
namespace {

// One failing query. The text is run as it stands and the error only has to contain the message,
// so a message may stop early, as in CheckAndChangeto. With the colon kept after the column,
// "column 2:" cannot match "column 20:".
struct ErrorCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  std::string text;
  const char* message;  // must occur in the error
};

// A select over MAIL.DB with `cell` under Cat; the cell starts at line 6, column 20.
std::string withCell(const std::string& cell) {
  return R"(Query

ANSWER: :WORK:OUT.DB

 MAIL.DB | Zip3  | Cat   |
         | Check | )" + cell + R"( |


EndQuery)";
}

// The '*' stands in column 45 and the rate begins in column 47. An empty rate is therefore
// reported at 45, at the operator that lacks its operand, and _rate or "x" at 47, where the
// operand itself is wrong.
std::string postage(const std::string& rate) {
  return R"(Query

ANSWER: :PRIV:ANSWER.DB

 CATEGORY.DB | Cat | Quantity | Postage            |
             | <3  | _c       | changeto _c * )" + rate + R"( |


EndQuery)";
}

// The columns for withCell follow from the cell's start at 20. In "calc count as N", calc takes 20
// to 23 and count 25 to 29, so 'as' is reported at 31. A value missing after 'changeto' is
// reported at that word, column 20, but the missing ')' of "changeto (2" at 31, just past the 2.
std::vector<ErrorCase> errorCases() {
  return {
      {"MissingRate", postage(""), "line 6, column 45: a number or an example element is missing after '*'"},
      {"UnknownWord", withCell("foo"), "line 6, column 20: unknown word 'foo': expected Check"},
      {"UnknownWordAfterCheck", withCell("Check foo"), "line 6, column 26: unknown word 'foo'"},
      {"WordsWithoutComma", withCell("blank 2"), "line 6, column 26: expected ',' before '2'"},
      {"CountWithoutAll", withCell("calc count as N"), "line 6, column 31: expected 'all' after 'count', found 'as'"},
      {"CalcWithoutName", withCell("calc sum as"), "line 6, column 29: expected a field name after 'as'"},
      {"ComparisonWithoutValue", withCell(">"), "line 6, column 20: expected a number or a quoted text after '>'"},
      {"ChangetoWithoutValue", withCell("changeto"), "line 6, column 20: expected a value or an expression after 'changeto'"},
      {"UnclosedParenthesis", withCell("changeto (2"), "line 6, column 31: expected ')'"},
      {"BadCharacter", withCell("Check ;"), "line 6, column 26: unexpected character ';'"},
      {"NotANumber", withCell("12ab"), "line 6, column 20: '12a...' is not a number"},
      {"UnknownTable", R"(Query

ANSWER: :WORK:OUT.DB

 NOSUCH.DB | Zip3  |
           | Check |


EndQuery)",
       "line 5, column 2: table NOSUCH.DB"},
      {"UnknownAlias", R"(Query

ANSWER: :NOPE:OUT.DB

 MAIL.DB | Zip3  |
         | Check |


EndQuery)",
       "line 3, column 9: table :NOPE:OUT.DB: alias NOPE is not defined"},
      {"UnknownField", R"(Query

ANSWER: :WORK:OUT.DB

 MAIL.DB | Zipp  |
         | Check |


EndQuery)",
       "line 5, column 12: unknown field 'Zipp': MAIL.DB has no such field"},
      {"CellUnderNoField", R"(Query

ANSWER: :WORK:OUT.DB

 MAIL.DB | Zip3  |
         | Check | Check |


EndQuery)",
       "line 6, column 20: 'Check' stands under no field of MAIL.DB"},
      {"NumberFieldGetsText", R"(Query

ANSWER: :WORK:OUT.DB

 ZIPCOUNT.DB | Zip5  | Quantity |
             | Check | "ten"    |


EndQuery)",
       "line 6, column 24: field Quantity (N) is numeric: \"ten\" is not a number"},
      {"ElementLinksAlphaAndNumber",
       R"(Query

ANSWER: :WORK:OUT.DB

 ZIPCOUNT.DB | Zip5  | Quantity |
             | Check | _z       |

 MAIL.DB | Zip3 |
         | _z   |


EndQuery)",
       "line 9, column 12: example element _z links fields of different types"},
      {"SumOfAlpha", withCell("calc sum as S"), "line 6, column 20: 'calc sum' needs a numeric field: Cat (A1) is not"},
      {"UndefinedElementInInsert",
       R"(Query

ANSWER: :PRIV:ANSWER.DB

 CATEGORY.DB | Cat  | Quantity |
      Insert | _cat | _count   |

 CAT.DB | Cat  |
        | _cat |


EndQuery)",
       "line 6, column 23: example element _count is not defined"},
      {"UndefinedElementInChangeto", postage("_rate"), "line 6, column 47: example element _rate is not defined"},
      {"CheckAndChangeto", withCell("changeto 1"), "line 6, column 20: a query either checks fields"},
      {"NothingAsked", R"(Query

ANSWER: :WORK:OUT.DB

 MAIL.DB | Zip3 | Cat |
         | _z   | 2   |


EndQuery)",
       "line 6, column 1: expected Check, calc, Insert or changeto"},
      {"ChangetoTextIntoNumber", postage("\"x\""), "line 6, column 47: arithmetic needs numbers"},
      {"DivisionByZeroConstant",
       R"(Query

ANSWER: :PRIV:ANSWER.DB

 CATEGORY.DB | Quantity | Postage          |
             | _c       | changeto _c / 0 |


EndQuery)",
       "line 6, column 39: division by zero"},
      {"MisspeltInsert", R"(Query

ANSWER: :WORK:OUT.DB

 MAIL.DB | Zip3  |
 Insrt   | Check |


EndQuery)",
       "line 6, column 2: unknown word 'Insrt' before the first '|': expected 'Insert' or nothing"},
      {"NoQueryWord", "Qeury\n\nANSWER: :WORK:OUT.DB\n\nEndQuery", "line 1, column 1: expected 'Query'"},
      {"NoBlankAfterQuery", "Query\nANSWER: :WORK:OUT.DB\n\nEndQuery", "line 2, column 1: expected a blank line after 'Query'"},
      {"NoAnswerLine", R"(Query

 MAIL.DB | Zip3 |
)", "line 3, column 2: expected 'ANSWER:' and the answer table"},
      {"NoBlocks", "Query\n\nANSWER: :WORK:OUT.DB\n\nEndQuery", "line 5, column 1: expected a table heading before 'EndQuery'"},
      {"NoEndQuery", R"(Query

ANSWER: :WORK:OUT.DB

 MAIL.DB | Zip3  |
         | Check |

)",
       "line 8, column 1: expected 'EndQuery' at the end of the query"},
      {"TextAfterEndQuery", withCell("Check") + "\n  more", "line 10, column 3: unexpected text after 'EndQuery'"},
      {"HeadingWithoutTrailingBar", R"(Query

ANSWER: :WORK:OUT.DB

 MAIL.DB | Zip3
         | Check |


EndQuery)",
       "line 5, column 16: expected '|' after field name 'Zip3'"},
      {"NoRowUnderHeading", R"(Query

ANSWER: :WORK:OUT.DB

 MAIL.DB | Zip3 |

EndQuery)",
       "line 6, column 1: expected the row of cells under the heading of MAIL.DB"},
      {"NoBlankAfterRow", R"(Query

ANSWER: :WORK:OUT.DB

 MAIL.DB | Zip3  |
         | Check |
 MAIL.DB | Cat |
)",
       "line 7, column 1: expected a blank line after the row of MAIL.DB"},
      {"TwoInsertRows",
       R"(Query

ANSWER: :PRIV:ANSWER.DB

 CAT.DB | Cat  |
 Insert | _c   |

 CAT.DB | Cat |
 Insert | _c  |

 MAIL.DB | Cat |
         | _c  |


EndQuery)",
       "line 9, column 2: a query holds one Insert row"},
      {"AnswerIsTheChangedTable",
       R"(Query

ANSWER: :WORK:MAIL.DB

 MAIL.DB | Cat        |
         | changeto 1 |


EndQuery)",
       "line 3, column 9: the answer table :WORK:MAIL.DB is the table the query writes"},
      {"DuplicateAnswerField", R"(Query

ANSWER: :WORK:OUT.DB

 MAIL.DB | Zip3  | Cat                   |
         | Check | calc count all as zip3 |


EndQuery)",
       "line 6, column 38: the answer table would hold field zip3 twice"},
  };
}

// googletest builds a new object of this class for each case, so each query runs in a temporary
// directory of its own and sees nothing that another case left.
class QueryErrorTest : public ::testing::TestWithParam<ErrorCase> {
 protected:
  // The cases depend on these types: Cat as A1 makes 'calc sum' fail, and Quantity as N refuses
  // "ten" and cannot share an element with Zip3, an A3. NOSUCH.DB and the alias NOPE must stay
  // undefined here.
  void SetUp() override {
    fx_.writeTable(":WORK:MAIL.DB", "Zip3:A3 | Cat:A1", {"123|", "456|1"});
    fx_.writeTable(":WORK:ZIPCOUNT.DB", "Zip5:A5 | Quantity:N", {"12345|10"});
    fx_.writeTable(":WORK:CATEGORY.DB", "Cat:A1 | Quantity:N | Postage:$", {"1|0|", "2|10|"});
    fx_.writeTable(":WORK:CAT.DB", "Cat:A1 | Quantity:N", {"1|3"});
    // An answer table that exists beforehand: a failed query that replaced or removed it would
    // change the snapshot. Cases that answer to :PRIV:ANSWER.DB check the other side, that no
    // answer file appears.
    fx_.writeTable(":WORK:OUT.DB", "Old:A3", {"old"});
  }
  QueryFixture fx_;
};

TEST_P(QueryErrorTest, FailsWithLineAndColumnAndChangesNothing) {
  const ErrorCase& c = GetParam();
  const auto before = fx_.snapshot();
  try {
    fx_.run(c.text);
    // FAIL leaves the test at once, so the comparison of the files below is skipped when the query
    // runs. An exception of a type other than Error is not caught here and fails the case as well.
    FAIL() << "the query ran";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
  // Comparing inside EXPECT_TRUE keeps the bytes of the table files out of the failure text, where
  // EXPECT_EQ would print them.
  EXPECT_TRUE(before == fx_.snapshot()) << "a failed query changed files";
}

// The last argument gives names such as
// Errors/QueryErrorTest.FailsWithLineAndColumnAndChangesNothing/MissingRate, by which a single
// case can be run.
INSTANTIATE_TEST_SUITE_P(Errors, QueryErrorTest, ::testing::ValuesIn(errorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A division by zero that only the data shows fails while running, after
// some records may already have been changed: the transaction undoes them.
TEST(QueryRunError, DivisionByZeroInTheDataChangesNothing) {
  QueryFixture fx;
  // The zero stands in the second of three records, so 10 / 4 = 2.5 can be computed before it. The
  // divisor is an element, so the query text alone does not show the fault, unlike the constant in
  // DivisionByZeroConstant.
  fx.writeTable(":WORK:CATEGORY.DB", "Cat:A1 | Quantity:N | Postage:$", {"1|4|", "2|0|", "3|2|"});
  const auto before = fx.snapshot();
  try {
    fx.run(R"(Query

ANSWER: :PRIV:ANSWER.DB

 CATEGORY.DB | Quantity | Postage          |
             | _c       | changeto 10 / _c |


EndQuery)");
    FAIL() << "the query ran";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("division by zero"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(":PRIV:ANSWER.DB"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(before == fx.snapshot());
}

// A value past what a money or whole-number field holds fails where it is
// made, naming the field, instead of being stored as the largest amount; the
// transaction undoes the records already changed.
TEST(QueryRunError, OverflowNamesTheFieldAndChangesNothing) {
  // The tail of the message; the cases put the field in front. The limit is 9000000000000000000
  // ten-thousandths, a little under the largest signed 64-bit integer, 9223372036854775807.
  const char* const money = "is too large for a money field (it holds at most 900000000000000.0000)";
  const char* const whole = "is too large for a field of whole numbers";
  struct OverflowCase {
    const char* name;
    std::string text;
    std::string message;
  };
  // Changes field P or I of T.DB; the elements _q, _p and _i stand for Q, P and I.
  const auto change = [](const std::string& field, const std::string& expression) {
    // Builds the cell of one field. The element is the field's first letter in lower case, so that
    // letter must be a capital: change("P", "_q") makes the row _q | _p, changeto _q | _i.
    const auto cell = [&](const std::string& f) {
      return "_" + std::string(1, static_cast<char>(f[0] - 'A' + 'a')) + (f == field ? ", changeto " + expression : "");
    };
    return R"(Query

ANSWER: :PRIV:ANSWER.DB

 T.DB | Q | P | I |
      | )" + cell("Q") + " | " + cell("P") + " | " +
           cell("I") + R"( |


EndQuery)";
  };
  // For the second record, _i * 999999999999 is about 9e21, where 64 bits end near 9.2e18, and _p
  // * 99999999999 is about 9e25. The sum fails although both amounts fit: 1e14 + 9e14 = 1e15, over
  // the limit of 9e14.
  const OverflowCase cases[]{
      {"NumberTimesAmount", change("P", "_q * 999999999999999.999"), std::string("a value for field P ") + money},
      {"MoneyTimesMoney", change("P", "_p * 99999999999"), std::string("a value for field P ") + money},
      {"NumberIntoMoney", change("P", "_q"), std::string("a value for field P ") + money},
      {"WholeNumbers", change("I", "_i * 999999999999"), std::string("a value for field I ") + whole},
      {"InsertNumberIntoMoney",
       R"(Query

ANSWER: :PRIV:ANSWER.DB

 T.DB | Q  |
      | _q |

 U.DB   | P  |
 Insert | _q |


EndQuery)",
       std::string("a value for field P ") + money},
      {"SumOfMoney", R"(Query

ANSWER: :WORK:OUT.DB

 T.DB | P                |
      | calc sum as Total |


EndQuery)",
       std::string("the sum of field Total ") + money},
  };
  for (const OverflowCase& c : cases) {
    QueryFixture fx;
    // The second record overflows each computation, and with the first the
    // sum of P.
    fx.writeTable(":WORK:T.DB", "Q:N | P:$ | I:I", {"2|100000000000000|1", "1e300|900000000000000|9000000000"});
    fx.writeTable(":WORK:U.DB", "P:$", {});
    const auto before = fx.snapshot();
    try {
      fx.run(c.text);
      // Unlike FAIL, ADD_FAILURE does not return, so the snapshot is still compared and the
      // remaining cases still run.
      ADD_FAILURE() << c.name << ": the query ran";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      // Here not finding the words is the pass: the error must give the field's own message
      // without the wording "statement failed".
      EXPECT_EQ(std::string(e.what()).find("statement failed"), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_TRUE(before == fx.snapshot()) << c.name;
  }
}

// An amount between what money holds and the 64-bit range of its
// ten-thousandths fails as an overflow too: stored, it would make a table
// the store refuses to read.
TEST(QueryRunError, AmountsPastWhatMoneyHoldsAreRefusedBeforeTheyAreStored) {
  // Takes the whole cell of P, since some cases need the element _p and others only a changeto.
  const auto change = [](const std::string& cell) {
    return "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n T.DB | Q | P |\n      | _q | " + cell + " |\n\n\nEndQuery";
  };
  const std::string money = "is too large for a money field";
  // In size these amounts lie between 9e14 and about 9.22e14, where ten-thousandths still fit in
  // 64 bits: 5e14 * 1.84 = 9.2e14, 5e14 + 4.2e14 = 9.2e14, and _q brings 9.1e14 from the second
  // record. A constant is refused with the amount itself in the message, and the limit holds for
  // negative amounts too.
  const std::pair<std::string, std::string> cases[]{
      {change("_p, changeto _p * 1.84"), money},
      {change("_p, changeto _p + 420000000000000"), money},
      {change("changeto _q"), money},
      {change("changeto 900000000000000.01"), "the amount 900000000000000.01 " + money},
      {change("changeto -910000000000000"), "the amount -910000000000000 " + money},
      {"Query\n\nANSWER: :WORK:OUT.DB\n\n T.DB | P |\n      | calc sum as Total |\n\n\nEndQuery",
       "the sum of field Total " + money},
  };
  for (const auto& [text, message] : cases) {
    QueryFixture fx;
    // 500 and 410 trillion: each fits, their sum does not; 9.1e14 as a number.
    fx.writeTable(":WORK:T.DB", "Q:N | P:$", {"1|500000000000000", "910000000000000|410000000000000"});
    const auto before = fx.snapshot();
    try {
      fx.run(text);
      ADD_FAILURE() << text << ": the query ran";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << text << ": " << e.what();
    }
    EXPECT_TRUE(before == fx.snapshot()) << text;
  }
  // The most money holds is still stored, and read back.
  QueryFixture fx;
  fx.writeTable(":WORK:T.DB", "Q:N | P:$", {"1|500000000000000"});
  // 5e14 + 4e14 is exactly 9e14, so this checks that the limit itself is allowed.
  fx.run(change("_p, changeto _p + 400000000000000"));
  // Index 1 is P, because readValues leaves out the position.
  EXPECT_EQ(fx.readValues(":WORK:T.DB").at(0).at(1), Value(Money{Money::kMostUnits}));
}

}  // namespace
}  // namespace dbhost::query::testing
