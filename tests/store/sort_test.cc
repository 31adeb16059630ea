// Sorting a table in place: ascending, blanks first, several keys, stable,
// positions rewritten evenly, the file intact.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "dbhost/error.h"
#include "file/faulty_file_system.h"
#include "store/fast/sort_key.h"
#include "store/table_cursor.h"
#include "store/table_format.h"
#include "store/fast/table_sort.h"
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
  catalog().sort(catalog().locationOfFile(file), {"cat", "ZIP", "Name"});
  EXPECT_EQ(column(file, "Seq"), (std::vector<std::string>{"5", "8", "4", "2", "6", "7", "9", "1", "3"}));
  EXPECT_EQ(integrity(file), "ok");
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"MAIL.DB"});
}

TEST_F(Sort, EqualKeysKeepTheirOrderAndPositionsAreEvenlySpaced) {
  const auto file = makeTable("T.DB", mailSchema(),
                              {{"B", "", "", "1"}, {"A", "", "", "2"}, {"B", "", "", "3"}, {"A", "", "", "4"}});
  catalog().sort(catalog().locationOfFile(file), {"Name"});
  EXPECT_EQ(column(file, "Seq"), (std::vector<std::string>{"2", "4", "1", "3"}));
  auto cursor = catalog().openCursor(catalog().locationOfFile(file), "T.DB");
  auto& c = dynamic_cast<TableCursor&>(*cursor);
  std::vector<std::int64_t> positions;
  c.scan([&](Cursor&) { positions.push_back(c.position()); });
  EXPECT_EQ(positions, (std::vector<std::int64_t>{kPosStep, 2 * kPosStep, 3 * kPosStep, 4 * kPosStep}));
}

TEST_F(Sort, NumbersSortByValueNotText) {
  const auto file = makeTable("T.DB", mailSchema(), {{"", "", "", "10"}, {"", "", "", "9"}, {"", "", "", "-1"}});
  catalog().sort(catalog().locationOfFile(file), {"Seq"});
  EXPECT_EQ(column(file, "Seq"), (std::vector<std::string>{"-1", "9", "10"}));
}

TEST_F(Sort, UnknownFieldOrMissingTableIsAnErrorAndTheTableStays) {
  const auto file = makeTable("T.DB", mailSchema(), {{"B", "", "", "1"}, {"A", "", "", "2"}});
  const std::string before = readBytes(file);
  try {
    catalog().sort(catalog().locationOfFile(file), {"Name", "Nope"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Nope"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("T.DB"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readBytes(file), before);
  EXPECT_THROW(catalog().sort(catalog().locationOfFile(table("MISSING.DB")), {"Name"}), Error);
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
}

// A table of awkward values, written straight into the file so that values
// the cursor would not make (an embedded NUL, money past 2^53, negative
// positions) are there too; the sort must give exactly SQLite's ORDER BY on
// the same keys with the old position last, whether the records fit in one
// run or spill to many run files, and whether one reader or several.
class SortOrder : public StoreTest {
 protected:
  static Schema schema() {
    return {{"A", FieldType::alpha(20)}, {"N", FieldType::number()}, {"M", FieldType::money()},
            {"D", FieldType::parse("D")}, {"L", FieldType::parse("L")}};
  }

  fs::path makeAwkwardTable() {
    const fs::path file = table("T.DB");
    catalog().create(catalog().locationOfFile(file), schema());
    using namespace std::string_literals;
    const std::vector<std::string> texts = {"", "a", "ab", "abc", "a\0"s, "a\0b"s, "a\x01", "a\x01\x01", "a\x02", "B",
                                            "b", "\xc3\xa9", "e", "z", " ", "Zz", "\xe6\x97\xa5", "ab", "\x7f"};
    const std::vector<double> numbers = {-1e300, -2.5, -1.5, -0.0, 0.0, 1e-300, 2.5, 1e300, 0.0};
    constexpr std::int64_t big = std::int64_t{1} << 53;
    const std::vector<std::int64_t> money = {std::numeric_limits<std::int64_t>::min(), -(big + 1), -big, -1, 0, 1,
                                             big, big + 1, std::numeric_limits<std::int64_t>::max()};
    const std::vector<std::string> dates = {"", "1999-12-31", "2000-01-01", "2000-01-10"};
    Database db(file, Database::Mode::ReadWrite);
    Statement insert = db.prepare("INSERT INTO records(_pos, A, N, M, D, L) VALUES (?, ?, ?, ?, ?, ?)");
    constexpr int kRows = 90;
    for (int i = 0; i < kRows; ++i) {
      sqlite3_stmt* st = insert.raw();
      sqlite3_bind_int64(st, 1, (static_cast<std::int64_t>((i * 37) % kRows) - 30) * 1000);  // some below zero
      const std::string& text = texts[static_cast<size_t>(i) % texts.size()];
      if (text.empty()) {
        sqlite3_bind_null(st, 2);
      } else {
        sqlite3_bind_text64(st, 2, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      if (i % 11 == 0) {
        sqlite3_bind_null(st, 3);
      } else {
        sqlite3_bind_double(st, 3, numbers[static_cast<size_t>(i * 7) % numbers.size()]);
      }
      if (i % 13 == 0) {
        sqlite3_bind_null(st, 4);
      } else {
        sqlite3_bind_int64(st, 4, money[static_cast<size_t>(i * 5) % money.size()]);
      }
      const std::string& date = dates[static_cast<size_t>(i) % dates.size()];
      if (date.empty()) {
        sqlite3_bind_null(st, 5);
      } else {
        sqlite3_bind_text(st, 5, date.c_str(), -1, SQLITE_TRANSIENT);
      }
      if (i % 3 == 0) {
        sqlite3_bind_null(st, 6);
      } else {
        sqlite3_bind_int64(st, 6, i % 2);
      }
      insert.run();
      insert.reset();
    }
    return file;
  }

  // Every record as text, in the order `orderBy` gives.
  static std::vector<std::string> rows(const fs::path& file, const std::string& orderBy) {
    Database db(file, Database::Mode::ReadOnly);
    Statement select = db.prepare("SELECT typeof(A) || ':' || hex(A) || '|' || quote(N) || '|' || quote(M) || '|' || "
                                  "quote(D) || '|' || quote(L) FROM records ORDER BY " + orderBy);
    std::vector<std::string> out;
    while (select.step()) out.push_back(select.columnText(0));
    return out;
  }

  static std::vector<std::int64_t> positions(const fs::path& file) {
    Database db(file, Database::Mode::ReadOnly);
    Statement select = db.prepare("SELECT _pos FROM records ORDER BY _pos");
    std::vector<std::int64_t> out;
    while (select.step()) out.push_back(select.columnInt(0));
    return out;
  }
};

TEST_F(SortOrder, GivesSqlitesOrderByOnAwkwardValuesInOneRunOrManyAndWithSeveralReaders) {
  const fs::path file = makeAwkwardTable();
  const fs::path original = work() / "original.copy";
  fs::copy_file(file, original);
  const std::vector<std::vector<std::string>> keySets = {
      {"A"}, {"n"}, {"M"}, {"D"}, {"L"}, {"A", "N", "M"}, {"M", "A"}, {"L", "D", "N"}, {"N", "M", "A", "D", "L"}};
  struct Setup {
    std::size_t memoryBytes;
    int ranges;
  };
  const Setup setups[] = {{kSortMemoryBytes, 1}, {600, 1}, {600, 3}, {kSortMemoryBytes, 2}};
  for (const auto& keys : keySets) {
    std::string orderBy;
    for (const std::string& k : keys) orderBy += k + ", ";
    const std::vector<std::string> expected = rows(original, orderBy + "_pos");
    for (const Setup& setup : setups) {
      fs::copy_file(original, file, fs::copy_options::overwrite_existing);
      RecordSorter::Options options;
      options.memoryBytes = setup.memoryBytes;
      options.ranges = setup.ranges;
      sortTable(file, schema(), keys, options);
      const std::string label = orderBy + " memory " + std::to_string(setup.memoryBytes) + " ranges " +
                                std::to_string(setup.ranges);
      EXPECT_EQ(rows(file, "_pos"), expected) << label;
      const std::vector<std::int64_t> pos = positions(file);
      ASSERT_EQ(pos.size(), expected.size()) << label;
      for (size_t i = 0; i < pos.size(); ++i) ASSERT_EQ(pos[i], static_cast<std::int64_t>(i + 1) * kPosStep) << label;
    }
  }
  EXPECT_EQ(integrity(file), "ok");
}

// The key encoding alone: keys built from (value, old position) rows in the
// given order must rise strictly exactly when SQLite's order says so.
TEST(SortKey, RisesExactlyWhenTheValuesFollowInSqlitesOrder) {
  struct Row {
    std::optional<std::string> text;
    std::int64_t pos;
  };
  struct Case {
    std::vector<Row> rows;
    bool inOrder;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {{{std::nullopt, 5}, {"", 1}, {"\0"s, 2}, {"\x01", 3}, {"a", 0}, {"a\0"s, -1}, {"a\x01", -2}, {"ab", 7}}, true},
      {{{"x", 1}, {"x", 2}, {"x", 3}}, true},  // equal texts: the old positions rise
      {{{"x", 2}, {"x", 1}}, false},           // equal texts, positions fall
      {{{"x", -1}, {"x", 1}}, true},           // a position below zero comes first
      {{{"ab", 1}, {"a", 2}}, false},          // a prefix sorts first
      {{{"a", 1}, {"B", 2}}, false},           // bytes: 'B' < 'a'
      {{{"\xc3\xa9", 1}, {"z", 2}}, false},      // non-ASCII after ASCII
      {{{"a", 1}, {std::nullopt, 2}}, false},  // blank first
      {{{"x", 1}, {"x", 1}}, false},           // the same row twice
  };
  const FieldType alpha = FieldType::alpha(20);
  for (const Case& c : cases) {
    bool rising = true;
    std::string previous;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      std::string key;
      if (c.rows[i].text) {
        appendTextKey(key, *c.rows[i].text);
      } else {
        appendBlankKey(key, alpha);
      }
      appendPositionKey(key, c.rows[i].pos);
      if (i > 0 && !(previous < key)) rising = false;
      previous = key;
    }
    EXPECT_EQ(rising, c.inOrder) << c.rows.front().pos;
  }
  // Numbers: blank, then by value with -0.0 equal to 0.0 (the positions decide).
  const double reals[] = {-1e308, -1.0, -1e-308, -0.0, 0.0, 1e-308, 1.0, 1e308};
  std::string previous;
  appendBlankKey(previous, FieldType::number());
  for (size_t i = 0; i < std::size(reals); ++i) {
    std::string key;
    appendRealKey(key, reals[i]);
    appendPositionKey(key, static_cast<std::int64_t>(i));
    EXPECT_LT(previous, key) << reals[i];
    previous = key;
  }
  std::string minusZero, zero;
  appendRealKey(minusZero, -0.0);
  appendRealKey(zero, 0.0);
  EXPECT_EQ(minusZero, zero);
}

// A file whose records table is not STRICT can hold a text in a number
// field; it is not defined as the host defines it, so the sort refuses it
// and changes nothing.
TEST_F(Sort, AKeyValueNotOfItsFieldsTypeIsRefused) {
  const fs::path file = table("T.DB");
  {
    Database db(file, Database::Mode::Create);
    std::string sql = createTableSql({{"Name", FieldType::alpha(20)}, {"N", FieldType::number()}});
    const size_t strict = sql.rfind(") STRICT;");
    ASSERT_NE(strict, std::string::npos);
    sql.replace(strict, 9, ");");
    db.exec(sql);
    db.exec("INSERT INTO records VALUES (1, 'a', 2.0), (2, 'b', 'two')");
  }
  const std::string before = readBytes(file);
  try {
    catalog().sort(catalog().locationOfFile(file), {"N"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("table T.DB is refused: its records table is not defined as dbhost defines it"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(readBytes(file), before);
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
}

// A disk that fills while the runs are written out, on one reader or
// several, with the writes cut short or not: the sort fails naming the table
// and the cause, and the table, its directory and the temporary directory are
// as they were. Writes cut short with room to spare only take more calls.
TEST_F(Sort, ARunFileThatCannotBeWrittenFailsTheSortAndLeavesTheTable) {
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < 400; ++i) records.push_back({"name " + std::to_string((i * 7919) % 400), "10001", "", ""});
  const auto file = makeTable("T.DB", mailSchema(), records);
  const std::string before = readBytes(file);
  const fs::path temp = work().parent_path() / "tmp";
  fs::create_directories(temp);
  RecordSorter::Options options;
  options.memoryBytes = 4 << 10;  // runs of some 40 records: about ten run files
  options.tempDir = temp;

  struct Case {
    const char* name;
    file::Faults faults;
    int ranges;
  };
  const Case cases[] = {
      {"the disk full at the first run file", {.failWriteAt = 1}, 1},
      {"the disk full part way through the runs", {.failWriteAt = 5}, 1},
      {"the disk full part way, three readers", {.failWriteAt = 5}, 3},
      {"a write cut short, then the disk full", {.failWriteAt = 4, .shortWrites = true}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file::FaultyFileSystem files(c.faults);
    options.ranges = c.ranges;
    try {
      sortTable(file, mailSchema(), {"Name"}, options, nullptr, files);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("sort T.DB: cannot write a temporary file in " + temp.string() +
                                           ": the disk is full"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
    EXPECT_TRUE(fs::is_empty(temp));
  }

  options.ranges = 1;
  options.tempDir = work().parent_path() / "no-such-dir";
  try {
    sortTable(file, mailSchema(), {"Name"}, options);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("sort T.DB: cannot make a temporary file in " + options.tempDir.string()),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(readBytes(file), before);

  // With room, the same sort of many runs succeeds, every write cut short.
  options.ranges = 3;
  options.tempDir = temp;
  file::FaultyFileSystem shortWrites({.shortWrites = true});
  sortTable(file, mailSchema(), {"Name"}, options, nullptr, shortWrites);
  const std::vector<std::string> names = column(file, "Name");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.size(), 400u);
  EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace dbhost::store::testing
