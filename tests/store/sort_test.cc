// Sorting a table in place: ascending, blanks first, several keys, stable,
// positions rewritten evenly, the file intact.
#include <gtest/gtest.h>

#include "dbhost/error.h"
#include "store/sort_rank.h"
#include "store/table_cursor.h"
#include "store/table_format.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

using Sort = StoreTest;

Schema mailSchema() {
  return {{"Name", FieldType::alpha(20)}, {"Zip", FieldType::alpha(10)}, {"Cat", FieldType::alpha(1)},
          {"Seq", FieldType::number()}};
}

TEST_F(Sort, ThreeKeysAscendingBlanksFirst) {
  const auto file = makeTable("MAIL.DB", mailSchema(),
                              {
                                  {"Zed", "20001", "2", "1"},
                                  {"Amy", "10001", "1", "2"},
                                  {"Bob", "", "3", "3"},
                                  {"", "10001", "1", "4"},
                                  {"Amy", "10001", "", "5"},
                                  {"amy", "10001", "1", "6"},  // lower case sorts after upper (binary order)
                                  {"Émile", "10001", "1", "7"},  // non-ASCII after ASCII
                                  {"Amy", "01234", "1", "8"},
                                  {"Cy", "20001", "2", "9"},
                              });
  catalog().sort(file, {"cat", "ZIP", "Name"});
  EXPECT_EQ(column(file, "Seq"), (std::vector<std::string>{"5", "8", "4", "2", "6", "7", "9", "1", "3"}));
  EXPECT_EQ(integrity(file), "ok");
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"MAIL.DB"});
}

TEST_F(Sort, EqualKeysKeepTheirOrderAndPositionsAreEvenlySpaced) {
  const auto file = makeTable("T.DB", mailSchema(),
                              {{"B", "", "", "1"}, {"A", "", "", "2"}, {"B", "", "", "3"}, {"A", "", "", "4"}});
  catalog().sort(file, {"Name"});
  EXPECT_EQ(column(file, "Seq"), (std::vector<std::string>{"2", "4", "1", "3"}));
  auto cursor = catalog().openCursor(file, "T.DB");
  auto& c = dynamic_cast<TableCursor&>(*cursor);
  std::vector<std::int64_t> positions;
  c.scan([&](Cursor&) { positions.push_back(c.position()); });
  EXPECT_EQ(positions, (std::vector<std::int64_t>{kPosStep, 2 * kPosStep, 3 * kPosStep, 4 * kPosStep}));
}

TEST_F(Sort, NumbersSortByValueNotText) {
  const auto file = makeTable("T.DB", mailSchema(), {{"", "", "", "10"}, {"", "", "", "9"}, {"", "", "", "-1"}});
  catalog().sort(file, {"Seq"});
  EXPECT_EQ(column(file, "Seq"), (std::vector<std::string>{"-1", "9", "10"}));
}

TEST_F(Sort, UnknownFieldOrMissingTableIsAnErrorAndTheTableStays) {
  const auto file = makeTable("T.DB", mailSchema(), {{"B", "", "", "1"}, {"A", "", "", "2"}});
  const std::string before = readBytes(file);
  try {
    catalog().sort(file, {"Name", "Nope"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Nope"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("T.DB"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readBytes(file), before);
  EXPECT_THROW(catalog().sort(table("MISSING.DB"), {"Name"}), Error);
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
}

// The sort's position function numbers rows in the order they arrive and
// refuses any row that does not follow the one before it, in SQLite's order
// of values: NULL, numbers by value, text by bytes; the old position last.
TEST(SortRank, NumbersRowsInOrderAndRefusesARowOutOfOrder) {
  struct Case {
    const char* rows;  // VALUES rows of (key, old position), in arrival order
    bool inOrder;
  };
  const Case cases[] = {
      {"(NULL, 5), (2, 1), (10, 2), (10.5, 3), ('10', 4), ('B', 9), ('a', 6), ('é', 7)", true},
      {"('x', 1), ('x', 2), ('x', 3)", true},  // equal keys: the old positions rise
      {"('x', 2), ('x', 1)", false},           // equal keys, positions fall
      {"(10, 1), (9, 2)", false},              // numbers by value, not text
      {"('a', 1), ('B', 2)", false},           // text by bytes: 'B' < 'a'
      {"('1', 1), (2, 2)", false},             // a number sorts before any text
      {"(1, 1), (NULL, 2)", false},            // blank first
      {"('x', 1), ('x', 1)", false},           // the same row twice
  };
  for (const Case& c : cases) {
    Database db(":memory:", Database::Mode::Create);
    SortRank rank(db, 1);
    Statement select = db.prepare(std::string("SELECT _dbhost_rank(column1, column2) FROM (VALUES ") + c.rows + ")");
    std::vector<std::int64_t> got;
    bool failed = false;
    try {
      while (select.step()) got.push_back(select.columnInt(0));
    } catch (const Error& e) {
      failed = true;
      EXPECT_NE(std::string(e.what()).find("in order"), std::string::npos) << e.what();
    }
    EXPECT_EQ(failed, !c.inOrder) << c.rows;
    if (c.inOrder) {
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], static_cast<std::int64_t>(i + 1) * kPosStep) << c.rows;
      EXPECT_EQ(rank.count(), static_cast<std::int64_t>(got.size()));
    }
  }
}

}  // namespace
}  // namespace dbhost::store::testing
