// Repeated locates answered from the cursor's in-memory map of first
// positions: they must give what a scan of the file gives, through the
// cursor's own posts, renumbering and other connections' changes, and fall
// back to an index in the file when a set of fields has too many keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbhost/error.h"
#include "store/fast/locate_map.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

using Conditions = std::vector<FieldValue>;

class LocateMapTest : public StoreTest {
 protected:
  // The Id of the record the cursor finds, or "-" when it finds none.
  static std::string found(Cursor& c, const Conditions& conditions) {
    if (!c.locate(conditions)) return "-";
    return displayText(c.get("Id"));
  }

  // What the plain search finds: a fresh cursor without the maps.
  std::string scanned(const fs::path& file, const Conditions& conditions) {
    auto fresh = plainCursor(file, file.filename().string());
    return found(*fresh, conditions);
  }

  void expectSameAsScan(Cursor& c, const fs::path& file, const std::vector<Conditions>& probes,
                        const std::string& when) {
    for (const Conditions& probe : probes) {
      std::string text;
      for (const FieldValue& fv : probe) text += fv.field + "=" + displayText(fv.value) + " ";
      EXPECT_EQ(found(c, probe), scanned(file, probe)) << text << when;
    }
  }

  std::vector<std::string> indexes(const fs::path& file) {
    Database db(file, Database::Mode::ReadOnly);
    Statement idx = db.prepare("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'records' ORDER BY 1");
    std::vector<std::string> names;
    while (idx.step()) names.push_back(idx.columnText(0));
    return names;
  }

  static void insertAhead(Cursor& c, const std::string& id, const std::string& zip, const std::string& cat) {
    c.edit();
    c.insertBeforeRecord();
    c.set("Id", id);
    c.set("Zip", zip);
    c.set("Cat", cat);
    c.endEdit();
  }

  // Ten pieces in five ZIPs and three categories, some blank.
  fs::path pieces() {
    return makeTable("MAIL.DB", {{"Id", FieldType::alpha(4)}, {"Zip", FieldType::alpha(5)}, {"Cat", FieldType::alpha(1)}},
                     {{"p1", "10001", "1"},
                      {"p2", "10001", "1"},
                      {"p3", "10001", "2"},
                      {"p4", "20002", "1"},
                      {"p5", "20002", "2"},
                      {"p6", "", "3"},
                      {"p7", "30003", ""},
                      {"p8", "30003", "2"},
                      {"p9", "10001", "1"},
                      {"p10", "", ""}});
  }

  static std::vector<Conditions> zipCatProbes() {
    std::vector<Conditions> probes;
    for (const char* zip : {"10001", "20002", "30003", "40004", ""}) {
      for (const char* cat : {"1", "2", "3", ""}) probes.push_back({{"Zip", zip}, {"Cat", cat}});
    }
    return probes;
  }
};

TEST_F(LocateMapTest, ValuesMatchAsTheFieldsStoreThem) {
  const Schema schema = {{"Id", FieldType::alpha(3)},       {"Txt", FieldType::alpha(5)},
                         {"Num", FieldType::number()},      {"Amt", FieldType::money()},
                         {"Cnt", {TypeKind::Integer, 0}},   {"Day", {TypeKind::Date, 0}},
                         {"Flag", {TypeKind::Logical, 0}}};
  const auto file = makeTable("V.DB", schema,
                              {{"r1", "ab", "-0", "2.5", "3", "2024-02-29", "True"},
                               {"r2", "AB", "1", "", "", "", "False"},
                               {"r3", "abcde", "1.0", "2.50", "4", "2024-03-01", ""},
                               {"r4", "", "1.5", "-1", "-3", "", "True"},
                               {"r5", "ab", "0", "0", "0", "2024-02-29", "False"}});
  struct Case {
    Conditions conditions;
    std::string id;
  };
  const std::vector<Case> cases = {
      {{{"Txt", "ab"}}, "r1"},      // byte for byte: "AB" is another text
      {{{"Txt", "AB"}}, "r2"},
      {{{"Txt", "abcde"}}, "r3"},
      {{{"Txt", "abcdef"}}, "-"},   // longer than the field: no record holds it
      {{{"Txt", "abc"}}, "-"},
      {{{"Txt", ""}}, "r4"},        // blank matches blank
      {{{"Num", Value(0.0)}}, "r1"},  // -0 equals 0
      {{{"Num", Value(-0.0)}}, "r1"},
      {{{"Num", "1"}}, "r2"},       // 1 and 1.0 are one number
      {{{"Num", Value(std::int64_t{1})}}, "r2"},
      {{{"Num", Value(1.5)}}, "r4"},
      {{{"Num", Value(1.25)}}, "-"},
      {{{"Amt", Value(Money{25000})}}, "r1"},
      {{{"Amt", "2.5000"}}, "r1"},
      {{{"Amt", Value(-1.0)}}, "r4"},
      {{{"Amt", Value(std::monostate{})}}, "r2"},
      {{{"Cnt", Value(4.0)}}, "r3"},
      {{{"Cnt", "-3"}}, "r4"},
      {{{"Day", "2024-02-29"}}, "r1"},
      {{{"Day", Value(Date::fromYmd(2024, 3, 1))}}, "r3"},
      {{{"Day", ""}}, "r2"},
      {{{"Flag", Value(false)}}, "r2"},
      {{{"Flag", "True"}}, "r1"},
      {{{"Flag", Value(std::monostate{})}}, "r3"},
      {{{"Txt", "ab"}, {"Num", "0"}}, "r1"},
      {{{"Num", "0"}, {"Txt", "ab"}}, "r1"},
      {{{"Txt", "ab"}, {"Flag", Value(false)}}, "r5"},
      {{{"Txt", "AB"}, {"Flag", Value(true)}}, "-"},
  };
  auto c = catalog().openCursor(catalog().locationOfFile(file), "V.DB");
  // Each case twice: the first search on a set of fields may be a scan, the
  // ones after it are answered from the map.
  for (int round = 0; round < 2; ++round) {
    for (const Case& k : cases) {
      std::string text;
      for (const FieldValue& fv : k.conditions) text += fv.field + "=" + displayText(fv.value) + " ";
      EXPECT_EQ(found(*c, k.conditions), k.id) << text << "round " << round;
      EXPECT_EQ(scanned(file, k.conditions), k.id) << text;
    }
  }
  c->close();
  EXPECT_TRUE(indexes(file).empty());
}

TEST_F(LocateMapTest, FollowsTheCursorsOwnInsertionsAndEdits) {
  const auto file = pieces();
  auto c = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
  const auto probes = zipCatProbes();
  expectSameAsScan(*c, file, probes, "before any change");

  // Ahead of the first holder of its key, the new record becomes the first.
  ASSERT_TRUE(c->locate({{"Zip", "20002"}, {"Cat", "1"}}));
  insertAhead(*c, "s1", "20002", "1");
  EXPECT_EQ(found(*c, {{"Zip", "20002"}, {"Cat", "1"}}), "s1");
  // Behind it, it is not; a new key is found at once; a blank key too.
  ASSERT_TRUE(c->locate({{"Zip", "10001"}, {"Cat", "2"}}));
  insertAhead(*c, "s2", "10001", "1");
  insertAhead(*c, "s3", "40004", "3");
  insertAhead(*c, "s4", "", "");
  expectSameAsScan(*c, file, probes, "after insertions");

  // An edit of a record that is not its key's first, and of a field outside the key.
  ASSERT_TRUE(c->locate({{"Zip", "10001"}, {"Cat", "2"}}));
  ASSERT_TRUE(c->next());
  ASSERT_TRUE(c->next());
  ASSERT_EQ(c->get("Id"), Value(std::string("p4")));
  c->edit();
  c->set("Id", std::string("p4x"));
  c->endEdit();
  ASSERT_TRUE(c->locate({{"Zip", "10001"}, {"Cat", "1"}}));
  ASSERT_TRUE(c->next());
  ASSERT_EQ(c->get("Id"), Value(std::string("p2")));  // holds 10001/1, not as its first
  c->edit();
  c->set("Cat", std::string("2"));  // and is ahead of p3, 10001/2's first
  c->endEdit();
  EXPECT_EQ(found(*c, {{"Zip", "10001"}, {"Cat", "2"}}), "p2");
  expectSameAsScan(*c, file, probes, "after edits of later holders");

  // The found record's own key changes: its old key's first is now a later record.
  ASSERT_TRUE(c->locate({{"Zip", "10001"}, {"Cat", "1"}}));
  ASSERT_EQ(c->get("Id"), Value(std::string("p1")));
  c->edit();
  c->set("Zip", std::string("30003"));
  c->endEdit();
  EXPECT_EQ(found(*c, {{"Zip", "10001"}, {"Cat", "1"}}), "s2");
  EXPECT_EQ(found(*c, {{"Zip", "30003"}, {"Cat", "1"}}), "p1");
  expectSameAsScan(*c, file, probes, "after the first holder's key changed");
  EXPECT_TRUE(indexes(file).empty()) << "one change the map cannot follow: read again, no index";

  // Again and again: the map is not read once per search, the index takes over.
  for (const char* zip : {"20002", "30003"}) {
    ASSERT_TRUE(c->locate({{"Zip", zip}, {"Cat", "2"}}));
    c->edit();
    c->set("Cat", std::string("1"));
    c->endEdit();
    expectSameAsScan(*c, file, probes, std::string("after moving the first ") + zip + "/2");
  }
  EXPECT_EQ(indexes(file), (std::vector<std::string>{"_dbhost_idx_Zip_Cat"}));
  c->close();
  EXPECT_EQ(integrity(file), "ok");
}

TEST_F(LocateMapTest, RenumberingKeepsTheAnswers) {
  const auto file = pieces();
  catalog().sort(catalog().locationOfFile(file), {"Id"});  // positions kPosStep apart
  auto c = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
  const auto probes = zipCatProbes();
  ASSERT_EQ(found(*c, {{"Zip", "20002"}, {"Cat", "2"}}), "p5");
  // Each insertion halves the gap ahead of p5; the 33rd renumbers the table.
  for (int i = 0; i < 36; ++i) {
    ASSERT_TRUE(c->locate({{"Zip", "20002"}, {"Cat", "2"}}));
    ASSERT_TRUE(c->next());
    insertAhead(*c, "n" + std::to_string(i), i % 2 ? "20002" : "40004", i % 3 ? "2" : "1");
    if (i >= 30) expectSameAsScan(*c, file, probes, "after insertion " + std::to_string(i));
  }
  c->close();
  EXPECT_TRUE(indexes(file).empty());
  EXPECT_EQ(integrity(file), "ok");
}

TEST_F(LocateMapTest, SeesChangesMadeThroughOtherConnections) {
  const auto file = pieces();
  const auto probes = zipCatProbes();
  {
    auto c = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
    expectSameAsScan(*c, file, probes, "before any change");
    // Another cursor's post, not yet committed when the search begins.
    auto other = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
    ASSERT_TRUE(other->locate({{"Zip", "30003"}, {"Cat", "2"}}));
    insertAhead(*other, "o1", "30003", "2");
    EXPECT_EQ(found(*c, {{"Zip", "30003"}, {"Cat", "2"}}), "o1");
    expectSameAsScan(*c, file, probes, "after another cursor's post");
    EXPECT_TRUE(indexes(file).empty());
    // Changes past the map's one rebuild are searched through an index.
    other->first();
    other->edit();
    other->set("Cat", std::string("9"));  // p1: 10001/1's first is p2 now
    other->endEdit();
    EXPECT_EQ(found(*c, {{"Zip", "10001"}, {"Cat", "1"}}), "p2");
    expectSameAsScan(*c, file, probes, "after another cursor's edit");
  }
  // A change by a query: any other connection on the file.
  auto c = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
  EXPECT_EQ(found(*c, {{"Zip", "10001"}, {"Cat", "2"}}), "p3");
  EXPECT_EQ(found(*c, {{"Zip", "10001"}, {"Cat", "2"}}), "p3");  // from the map
  {
    Database db(file, Database::Mode::ReadWrite);
    db.exec("UPDATE records SET Cat = '2' WHERE Id = 'p2'");
  }
  EXPECT_EQ(found(*c, {{"Zip", "10001"}, {"Cat", "2"}}), "p2");
  EXPECT_EQ(found(*c, {{"Zip", "10001"}, {"Cat", "1"}}), "p9");
  expectSameAsScan(*c, file, probes, "after a query");
}

// A large table's map is read in ranges of positions by threads side by
// side; merged in order they must make the map one pass makes.
TEST_F(LocateMapTest, AMapReadInRangesIsTheMapOfOnePass) {
  const fs::path file = table("S.DB");
  catalog().create(catalog().locationOfFile(file), {{"Id", FieldType::alpha(8)}, {"K", FieldType::alpha(8)}});
  Database db(file, Database::Mode::ReadWrite);
  // Uneven positions (a dense run, then wide gaps) and keys that recur in
  // every range, a few of them first seen late.
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
      "INSERT INTO records(_pos, Id, K) SELECT CASE WHEN i < 500 THEN i - 9223372036854775807 ELSE i * 1000003 END, "
      "'r' || i, CASE WHEN i % 97 = 0 THEN 'late' || (i / 97) ELSE 'k' || (i % 37) END FROM n");
  const auto whole = LocateMap::build(db, {"K"});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 37u + 11u);
  for (int parts : {2, 3, 4, 8, 64}) {
    const auto merged = LocateMap::build(db, {"K"}, parts);
    ASSERT_TRUE(merged) << parts;
    EXPECT_EQ(merged->size(), whole->size()) << parts;
    Statement keys = db.prepare("SELECT DISTINCT K FROM records");
    while (keys.step()) {
      std::string key;
      appendValueMatchKey(key, Value(keys.columnText(0)));
      EXPECT_EQ(merged->find(key), whole->find(key)) << keys.columnText(0) << " in " << parts;
    }
  }
  // Fewer positions than ranges, and no records at all.
  db.exec("DELETE FROM records; INSERT INTO records(_pos, Id, K) VALUES (7, 'a', 'x'), (8, 'b', 'y'), (9, 'c', 'x')");
  const auto few = LocateMap::build(db, {"K"}, 8);
  ASSERT_TRUE(few);
  EXPECT_EQ(few->size(), 2u);
  std::string x;
  appendValueMatchKey(x, Value(std::string("x")));
  EXPECT_EQ(few->find(x), std::optional<std::int64_t>(7));
  db.exec("DELETE FROM records");
  EXPECT_EQ(LocateMap::build(db, {"K"}, 4)->size(), 0u);
}

// The map holds at most LocateMap::kMaxKeys keys. K has one key more than
// that (a map would be full before the pass ends), H exactly that many.
TEST_F(LocateMapTest, PastTheMostKeysAMapHoldsSearchesGoThroughAnIndex) {
  const Schema schema = {{"Id", FieldType::alpha(8)}, {"K", FieldType::alpha(8)}, {"H", FieldType::alpha(8)}};
  const fs::path file = table("BIG.DB");
  catalog().create(catalog().locationOfFile(file), schema);
  const auto keys = static_cast<std::int64_t>(LocateMap::kMaxKeys);
  {
    Database db(file, Database::Mode::ReadWrite);
    Statement fill = db.prepare(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO records(_pos, Id, K, H) SELECT (i + 1) * 4294967296, 'r' || i, 'k' || i, 'h' || (i % ?) FROM n");
    fill.bindInt(1, keys);  // keys + 1 records: 0 .. keys
    fill.bindInt(2, keys);
    fill.run();
  }
  // Read in ranges, the keys are too many as well.
  {
    Database reader(file, Database::Mode::ReadOnly);
    EXPECT_EQ(LocateMap::build(reader, {"K"}, 4), nullptr);
  }
  const std::string last = "k" + std::to_string(keys);
  auto c = catalog().openCursor(catalog().locationOfFile(file), "BIG.DB");
  EXPECT_EQ(found(*c, {{"K", "k5"}}), "r5");
  EXPECT_EQ(found(*c, {{"K", last}}), "r" + std::to_string(keys));
  EXPECT_EQ(found(*c, {{"K", "k-1"}}), "-");
  EXPECT_EQ(indexes(file), (std::vector<std::string>{"_dbhost_idx_K"}));

  EXPECT_EQ(found(*c, {{"H", "h0"}}), "r0");
  EXPECT_EQ(found(*c, {{"H", "h7"}}), "r7");
  EXPECT_EQ(indexes(file), (std::vector<std::string>{"_dbhost_idx_K"})) << "H's keys fit in a map";
  // One new key more than the map may hold: the set goes on through an index.
  ASSERT_TRUE(c->locate({{"H", "h9"}}));
  c->edit();
  c->insertBeforeRecord();
  c->set("Id", std::string("new"));
  c->set("H", std::string("h-new"));
  c->endEdit();
  EXPECT_EQ(found(*c, {{"H", "h-new"}}), "new");
  EXPECT_EQ(found(*c, {{"H", "h9"}}), "r9");
  EXPECT_EQ(found(*c, {{"H", "h-none"}}), "-");
  EXPECT_EQ(indexes(file), (std::vector<std::string>{"_dbhost_idx_H", "_dbhost_idx_K"}));
  c->close();
  EXPECT_EQ(integrity(file), "ok");
}

// Wide keys are held to LocateMap::kMaxKeyBytes however few they are.
TEST_F(LocateMapTest, WideKeysPastTheMostBytesAMapHoldsGoThroughAnIndex) {
  const fs::path file = table("WIDE.DB");
  catalog().create(catalog().locationOfFile(file), {{"Id", FieldType::alpha(8)}, {"W", FieldType::alpha(255)}});
  // Each key is 258 bytes (a tag, a two-byte length, 255 characters).
  const auto records = static_cast<std::int64_t>(LocateMap::kMaxKeyBytes / 258 + 1);
  {
    Database db(file, Database::Mode::ReadWrite);
    Statement fill = db.prepare(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1) "
        "INSERT INTO records(_pos, Id, W) SELECT (i + 1) * 4294967296, 'r' || i, printf('%0255d', i) FROM n");
    fill.bindInt(1, records);
    fill.run();
  }
  ASSERT_LT(static_cast<std::size_t>(records), LocateMap::kMaxKeys);
  char last[256];
  std::snprintf(last, sizeof last, "%0255lld", static_cast<long long>(records - 1));
  auto c = catalog().openCursor(catalog().locationOfFile(file), "WIDE.DB");
  EXPECT_EQ(found(*c, {{"W", std::string(255, '0')}}), "r0");
  EXPECT_EQ(found(*c, {{"W", std::string(last)}}), "r" + std::to_string(records - 1));
  EXPECT_EQ(found(*c, {{"W", std::string(255, '9')}}), "-");
  EXPECT_EQ(indexes(file), (std::vector<std::string>{"_dbhost_idx_W"}));
}

}  // namespace
}  // namespace dbhost::store::testing
