// Names and values that look like SQL can never make a query do more than its
// words: stored values, field names and quoted constants travel as data.
#include <gtest/gtest.h>

#include "dbhost/error.h"
#include "query_fixture.h"

namespace dbhost::query::testing {
namespace {

const std::string kEvil = "1'; DROP TABLE records; --";

TEST(QueryHostile, StoredValuesAreCopiedCountedAndMatchedAsData) {
  QueryFixture fx;
  fx.writeTable(":WORK:NAMES.DB", Schema{{"Name", FieldType::alpha(30)}, {"Zip", FieldType::alpha(30)}},
                {{std::string("Robert\"); DROP TABLE x; --"), kEvil}, {std::string("Ann"), std::string("12345")}});
  fx.writeTable(":WORK:MAIL.DB", "Name:A30 | Zip:A30 | Zip5:A5 | Cat:A1", {});
  fx.run("Query\n\nANSWER: :PRIV:ANSWER.DB\n\n NAMES.DB | Name | Zip |\n          | _n   | _z  |\n\n"
         " MAIL.DB | Name | Zip | Zip5 |\n Insert  | _n   | _z  | _z   |\n\n\nEndQuery");
  fx.run("Query\n\nANSWER: :WORK:ZC1.DB\n\n MAIL.DB | Zip5                        |\n"
         "         | Check calc count all as Quantity |\n\n\nEndQuery");
  fx.run("Query\n\nANSWER: :PRIV:ANSWER.DB\n\n MAIL.DB | Zip5 | Cat        |\n         | _z   | changeto 1 |\n\n"
         " ZC1.DB | Zip5 |\n        | _z   |\n\n\nEndQuery");
  EXPECT_EQ(fx.readTable(":WORK:MAIL.DB").rows,
            (std::vector<std::string>{"Robert\"); DROP TABLE x; --|" + kEvil + "|1'; D|1", "Ann|12345|12345|1"}));
  EXPECT_EQ(fx.readTable(":WORK:ZC1.DB").rows, (std::vector<std::string>{"1'; D|1", "12345|1"}));
  EXPECT_EQ(fx.readTable(":WORK:NAMES.DB").rows.size(), 2u);
}

TEST(QueryHostile, FieldNamesWithQuotesAndSqlWordsAreQuotedIdentifiers) {
  QueryFixture fx;
  const Schema schema{{"Na\"me", FieldType::alpha(10)},
                      {"x; DROP TABLE records; --", FieldType::alpha(10)},
                      {"select", FieldType::number()}};
  fx.writeTable(":WORK:T.DB", schema, {{std::string("a"), std::string("b"), 1.0}, {std::string("c"), std::string("d"), 2.0}});
  fx.run("Query\n\nANSWER: :WORK:OUT.DB\n\n T.DB | na\"me | x; DROP TABLE records; -- | SELECT |\n"
         "      | Check | Check                     | >1     |\n\n\nEndQuery");
  const TableText out = fx.readTable(":WORK:OUT.DB");
  EXPECT_EQ(out.header, "Na\"me:A10|x; DROP TABLE records; --:A10");
  EXPECT_EQ(out.rows, (std::vector<std::string>{"c|d"}));
  EXPECT_EQ(fx.readTable(":WORK:T.DB").rows.size(), 2u);
}

TEST(QueryHostile, QuotedConstantsAreBoundValues) {
  QueryFixture fx;
  fx.writeTable(":WORK:T.DB", Schema{{"Zip", FieldType::alpha(30)}, {"Cat", FieldType::alpha(1)}},
                {{kEvil, std::monostate{}}, {std::string("x' OR '1'='1"), std::monostate{}}, {std::string("z"), std::monostate{}}});
  fx.run("Query\n\nANSWER: :PRIV:ANSWER.DB\n\n T.DB | Zip                              | Cat        |\n"
         "      | \"1'; DROP TABLE records; --\"     | changeto 1 |\n\n\nEndQuery");
  EXPECT_EQ(fx.readTable(":WORK:T.DB").rows,
            (std::vector<std::string>{kEvil + "|1", "x' OR '1'='1|", "z|"}));
}

TEST(QueryHostile, TableNamesCannotLeaveTheirDirectory) {
  QueryFixture fx;
  fx.writeTable(":WORK:T.DB", "Zip:A5", {"1"});
  for (const char* name : {"../T.DB", ":WORK:../T.DB", "a/b.DB"}) {
    EXPECT_THROW(fx.run(std::string("Query\n\nANSWER: :WORK:OUT.DB\n\n ") + name + " | Zip   |\n      | Check |\n\n\nEndQuery"),
                 Error)
        << name;
    EXPECT_THROW(fx.run(std::string("Query\n\nANSWER: ") + name + "\n\n T.DB | Zip   |\n      | Check |\n\n\nEndQuery"), Error)
        << name;
  }
}

}  // namespace
}  // namespace dbhost::query::testing
