// locate: the first record in physical order whose fields equal all values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbhost/error.h"
#include "store/fast/locate_maps.h"
#include "store/sqlite_db.h"
#include "store/table_cursor.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

class Locate : public EitherSearch {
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

TEST_P(Locate, FindsFirstMatchInPhysicalOrderOrLeavesTheCursor) {
  const auto file = mail();
  auto c = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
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

TEST_P(Locate, BlankMatchesBlankAndNumbersCompareAsNumbers) {
  const auto file = mail();
  auto c = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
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

TEST_P(Locate, SeesInsertionsAndLeavesNoIndexInTheFile) {
  const auto file = mail();
  {
    auto c = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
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
  // Neither way adds an index to the file: the maps are held in memory.
  Database db(file, Database::Mode::ReadOnly);
  Statement idx = db.prepare("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'records'");
  EXPECT_FALSE(idx.step()) << idx.columnText(0);
  EXPECT_EQ(integrity(file), "ok");
  EXPECT_EQ(column(file, "Name"), (std::vector<std::string>{"a", "b", "c", "d", "sep", "e"}));
}

// The first search of a set of fields on a large file scans only a first
// stretch in order, and past it answers from the map of first positions. A
// small table takes that path with the sizes lowered: its answers must be a
// plain scan's, and the map read only when the stretch does not answer.
DBHOST_BOTH_SEARCHES(Locate);

class FirstLocateOnLargeFile : public StoreTest {
 protected:
  static constexpr int kStretch = 8;

  // 40 records "r1".."r40": Key "k<i>" at record i (i >= 3) and again at
  // i + 20, Key blank at records 1, 2, 21, 22 and 25; Cat "1" on odd records and
  // "2" on even ones up to r20, "3" from r21 on.
  fs::path records40() {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 40; ++i) {
      const int k = i > 20 ? i - 20 : i;
      const std::string key = (k < 3 || i == 25) ? "" : "k" + std::to_string(k);
      rows.push_back({"r" + std::to_string(i), key, i > 20 ? "3" : i % 2 ? "1" : "2"});
    }
    const Schema schema = {{"Id", FieldType::alpha(4)}, {"Key", FieldType::alpha(4)}, {"Cat", FieldType::alpha(1)}};
    return makeTable("MAIL.DB", schema, rows);
  }

  std::unique_ptr<Cursor> tuned(const fs::path& file) {
    auto c = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
    maps(*c).tune({.parallelBytes = 0, .firstStretch = kStretch});
    return c;
  }

  static LocateMaps& maps(Cursor& c) { return dynamic_cast<LocateMaps&>(*dynamic_cast<TableCursor&>(c).search()); }

  static std::string found(Cursor& c, const std::vector<FieldValue>& conditions) {
    return c.locate(conditions) ? displayText(c.get("Id")) : "-";
  }

  // The plain search's answer.
  std::string scanned(const fs::path& file, const std::vector<FieldValue>& conditions) {
    auto c = plainCursor(file, "MAIL.DB");
    return found(*c, conditions);
  }

  static void insertAhead(Cursor& c, const std::string& id, const std::string& key) {
    c.edit();
    c.insertBeforeRecord();
    c.set("Id", id);
    c.set("Key", key);
    c.endEdit();
  }
};

TEST_F(FirstLocateOnLargeFile, AnswersAsAScanReadingTheMapOnlyPastTheStretch) {
  const auto file = records40();
  struct Case {
    const char* what;
    std::vector<FieldValue> conditions;
    const char* expected;
    int maps;  // maps read by the first search
  } cases[] = {
      {"hit inside the stretch", {{"Key", "k5"}}, "r5", 0},
      {"hit on the stretch's last record", {{"Key", "k8"}}, "r8", 0},
      {"hit just past the stretch", {{"Key", "k9"}}, "r9", 1},
      {"hit at the end", {{"Key", "k20"}}, "r20", 1},
      {"no hit", {{"Key", "k99"}}, "-", 1},
      {"blank key, first record", {{"Key", ""}}, "r1", 0},
      {"two fields, inside", {{"Key", ""}, {"Cat", "2"}}, "r2", 0},
      {"two fields, past", {{"Key", "k9"}, {"Cat", "3"}}, "r29", 1},
      {"two fields, blank key past", {{"Key", ""}, {"Cat", "3"}}, "r21", 1},
      {"two fields, no hit", {{"Key", "k4"}, {"Cat", "1"}}, "-", 1},
  };
  for (const Case& t : cases) {
    auto c = tuned(file);
    EXPECT_EQ(found(*c, t.conditions), t.expected) << t.what;
    EXPECT_EQ(maps(*c).mapsRead(), t.maps) << t.what;
    EXPECT_EQ(scanned(file, t.conditions), t.expected) << t.what;
    // The next search on the set reads no map again: the first one's, or
    // the first it reads, serves it.
    const bool two = t.conditions.size() == 2;
    const std::vector<FieldValue> other = two ? std::vector<FieldValue>{{"Key", "k12"}, {"Cat", "2"}}
                                              : std::vector<FieldValue>{{"Key", "k13"}};
    EXPECT_EQ(found(*c, other), two ? "r12" : "r13") << t.what;
    EXPECT_EQ(maps(*c).mapsRead(), 1) << t.what;
  }
}

TEST_F(FirstLocateOnLargeFile, SeesTheCursorsOwnInsertionsAheadOfTheHit) {
  const auto file = records40();
  auto c = tuned(file);
  ASSERT_EQ(found(*c, {{"Id", "r3"}}), "r3");
  insertAhead(*c, "a1", "k15");  // ahead of r3, before the first record of k15 (r15)
  ASSERT_EQ(found(*c, {{"Id", "r12"}}), "r12");
  insertAhead(*c, "a2", "k18");  // past the stretch, before r18
  for (int i = 0; i < kStretch; ++i) {
    ASSERT_EQ(found(*c, {{"Id", "r1"}}), "r1");
    insertAhead(*c, "b" + std::to_string(i), "k7");  // pushes r1..r8 and a1 out of the stretch, in the open group
  }
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {{"k15", "a1"}, {"k18", "a2"}, {"k7", "b0"}, {"k5", "r5"}, {"", "r1"}, {"k99", "-"}};
  for (const Case& t : cases) {
    auto fresh = tuned(file);
    EXPECT_EQ(found(*fresh, {{"Key", t.key}}), t.expected) << t.key;
    EXPECT_EQ(found(*c, {{"Key", t.key}}), t.expected) << t.key;
  }
  EXPECT_EQ(found(*c, {{"Key", "k15"}}), "a1");
  c->close();
  EXPECT_EQ(scanned(file, {{"Key", "k18"}}), "a2");
  EXPECT_EQ(integrity(file), "ok");
}

}  // namespace
}  // namespace dbhost::store::testing
