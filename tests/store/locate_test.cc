// locate: the first record in physical order whose fields equal all values.
#include <gtest/gtest.h>

#include "dbhost/error.h"
#include "store/sqlite_db.h"
#include "store/table_cursor.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

class Locate : public StoreTest {
 protected:
  fs::path mail() {
    return makeTable("MAIL.DB",
                     {{"Name", FieldType::alpha(20)}, {"Zip", FieldType::alpha(10)}, {"Zip3", FieldType::alpha(3)},
                      {"Cat", FieldType::alpha(1)}, {"Qty", FieldType::number()}},
                     {
                         {"a", "10001", "100", "1", "1"},
                         {"b", "10001", "100", "1", "2"},
                         {"c", "100015555", "100", "2", "3"},
                         {"d", "", "", "3", ""},
                         {"e", "20002", "200", "2", "5"},
                     });
  }
};

TEST_F(Locate, FindsFirstMatchInPhysicalOrderOrLeavesTheCursor) {
  const auto file = mail();
  auto c = catalog().openCursor(file, "MAIL.DB");
  c->next();
  c->next();  // on c
  EXPECT_TRUE(c->locate({{"zip", "10001"}}));  // searches from the first record
  EXPECT_EQ(c->get("Name"), Value(std::string("a")));
  EXPECT_TRUE(c->locate({{"Zip3", "100"}, {"CAT", "2"}}));
  EXPECT_EQ(c->get("Name"), Value(std::string("c")));
  EXPECT_TRUE(c->next());  // the walk goes on from the found record
  EXPECT_EQ(c->get("Name"), Value(std::string("d")));

  EXPECT_FALSE(c->locate({{"Zip", "1000"}}));
  EXPECT_FALSE(c->locate({{"Zip3", "200"}, {"Cat", "1"}}));
  EXPECT_FALSE(c->locate({{"Zip3", "1001"}}));  // longer than the field: nothing holds it
  EXPECT_EQ(c->get("Name"), Value(std::string("d")));  // not found: stays where it was
}

TEST_F(Locate, BlankMatchesBlankAndNumbersCompareAsNumbers) {
  const auto file = mail();
  auto c = catalog().openCursor(file, "MAIL.DB");
  EXPECT_TRUE(c->locate({{"Zip", ""}}));
  EXPECT_EQ(c->get("Name"), Value(std::string("d")));
  EXPECT_TRUE(c->locate({{"Qty", Value(std::monostate{})}}));
  EXPECT_EQ(c->get("Name"), Value(std::string("d")));
  EXPECT_TRUE(c->locate({{"Qty", "5.0"}}));  // a text into a number field is a number
  EXPECT_EQ(c->get("Name"), Value(std::string("e")));
  EXPECT_TRUE(c->locate({{"Qty", Value(2.0)}}));
  EXPECT_EQ(c->get("Name"), Value(std::string("b")));
  EXPECT_THROW(c->locate({{"Qty", "five"}}), Error);
  EXPECT_THROW(c->locate({{"Nope", "1"}}), Error);
}

TEST_F(Locate, SeesInsertionsAndLeavesNoIndexInTheFile) {
  const auto file = mail();
  {
    auto c = catalog().openCursor(file, "MAIL.DB");
    ASSERT_TRUE(c->locate({{"Zip", "20002"}}));
    c->edit();
    c->insertBeforeRecord();
    c->set("Name", std::string("sep"));
    c->set("Zip", std::string("20002"));
    c->endEdit();
    ASSERT_TRUE(c->locate({{"Zip", "20002"}}));
    EXPECT_EQ(c->get("Name"), Value(std::string("sep")));
    ASSERT_TRUE(c->locate({{"Zip", "10001"}}));
    EXPECT_EQ(c->get("Name"), Value(std::string("a")));
  }
  // Repeated searches are answered from memory: the file holds no index.
  Database db(file, Database::Mode::ReadOnly);
  Statement idx = db.prepare("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'records'");
  EXPECT_FALSE(idx.step()) << idx.columnText(0);
  EXPECT_EQ(integrity(file), "ok");
  EXPECT_EQ(column(file, "Name"), (std::vector<std::string>{"a", "b", "c", "d", "sep", "e"}));
}

}  // namespace
}  // namespace dbhost::store::testing
