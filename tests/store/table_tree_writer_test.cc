// Writing a records table's pages directly: SQLite reads back exactly the
// records written, finds the file sound, and goes on inserting into it; the
// writer refuses records out of order and files it cannot write.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dbhost/error.h"
#include "store/fast/record_encoder.h"
#include "store/sqlite_db.h"
#include "store/fast/table_tree_writer.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

struct Row {
  std::int64_t position;
  std::vector<std::string> sql;  // SQL literals, one per column
};

// Makes an empty records table of two columns of any type in `file`, with
// pages of `pageSize` bytes.
void makeFile(const fs::path& file, int pageSize) {
  Database db(file, Database::Mode::Create);
  db.exec("PRAGMA page_size=" + std::to_string(pageSize));
  journalOff(db);
  db.exec("CREATE TABLE other(x TEXT PRIMARY KEY); INSERT INTO other VALUES ('kept');"
          "CREATE TABLE records(_pos INTEGER PRIMARY KEY, a, b)");
}

// The records as SQLite reads them, position and the quoted values.
std::vector<std::string> readBack(const fs::path& file) {
  Database db(file, Database::Mode::ReadOnly);
  Statement rows = db.prepare("SELECT _pos || ':' || quote(a) || ':' || quote(b) FROM records ORDER BY _pos");
  std::vector<std::string> out;
  while (rows.step()) out.push_back(rows.columnText(0));
  return out;
}

std::string check(const fs::path& file) {
  Database db(file, Database::Mode::ReadOnly);
  Statement c = db.prepare("PRAGMA integrity_check");
  std::string result;
  while (c.step()) result += c.columnText(0);
  return result;
}

// The records encoded by evaluating each literal in SQLite, so the encoder
// sees values exactly as a reading statement gives them.
void writeRows(const fs::path& file, const std::vector<Row>& rows) {
  Database eval(":memory:", Database::Mode::Create);
  TableTreeWriter writer(file);
  std::string record;
  RecordEncoder encoder;
  for (const Row& r : rows) {
    encoder.begin();
    for (const std::string& v : r.sql) {
      Statement s = eval.prepare("SELECT " + v);
      s.step();
      encoder.addColumn(s.raw(), 0);
    }
    record.clear();
    encoder.appendTo(record);
    writer.append(r.position, record);
  }
  writer.finish();
  EXPECT_EQ(writer.count(), static_cast<std::int64_t>(rows.size()));
}

// The same records inserted by SQL into a table of the same shape.
std::vector<std::string> expected(const std::vector<Row>& rows) {
  ScratchDir dir;
  const fs::path file = dir.path() / "expected.db";
  makeFile(file, 4096);
  {
    Database db(file, Database::Mode::ReadWrite);
    db.exec("BEGIN");
    for (const Row& r : rows) {
      db.exec("INSERT INTO records VALUES (" + std::to_string(r.position) + ", " + r.sql[0] + ", " + r.sql[1] + ")");
    }
    db.exec("COMMIT");
  }
  return readBack(file);
}

std::vector<Row> rowsOf(std::size_t count, const std::vector<std::string>& values, std::int64_t step) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < count; ++i) {
    rows.push_back({static_cast<std::int64_t>(i + 1) * step,
                    {values[i % values.size()], values[(i * 7 + 3) % values.size()]}});
  }
  return rows;
}

std::string textOf(std::size_t size) {
  std::string s = "'";
  for (std::size_t i = 0; i < size; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s + "'";
}

TEST(TableTreeWriter, SQLiteReadsBackWhatWasWrittenAndKeepsInsertingIntoIt) {
  // Values of every serial type, integers at each width's edges.
  const std::vector<std::string> values = {
      "NULL", "0", "1", "-1", "127", "128", "-128", "-129", "32767", "32768", "-32769", "8388607", "8388608",
      "2147483647", "2147483648", "-2147483649", "140737488355327", "140737488355328", "-140737488355329",
      "9223372036854775807", "-9223372036854775808", "0.5", "-0.0", "1e300", "-2.5e-300", "''", "'x'",
      "'Émile Zoë'", "x'00ff10'", "x''", textOf(200)};
  // Around the largest payload that stays on a page of 4096 bytes (4061),
  // past it onto one and several overflow pages.
  std::vector<std::string> large;
  for (std::size_t size : {4040, 4050, 4055, 4056, 4057, 4058, 4060, 4061, 4062, 4070, 4100, 8200, 12300, 100000}) {
    large.push_back(textOf(size));
  }
  struct Case {
    const char* name;
    int pageSize;
    std::vector<Row> rows;
  };
  std::vector<Case> cases = {
      {"no record", 512, {}},
      {"one record", 512, rowsOf(1, values, 1)},
      {"one page full", 512, rowsOf(20, {"'abcdefghij'"}, 1)},
      {"three levels of small pages", 512, rowsOf(6000, values, 3)},
      {"overflow pages", 4096, rowsOf(large.size() * 2, large, 1)},
      {"many records on large pages", 16384, rowsOf(20000, values, std::int64_t{1} << 32)},
      {"positions of every varint length", 1024,
       {{std::numeric_limits<std::int64_t>::min(), {"1", "2"}},
        {-1, {"'a'", "NULL"}},
        {0, {"NULL", "NULL"}},
        {127, {"3", "4"}},
        {128, {"5", "6"}},
        {std::int64_t{1} << 56, {"7", "8"}},
        {std::numeric_limits<std::int64_t>::max(), {"9", "10"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path file = dir.path() / "T.DB";
    makeFile(file, c.pageSize);
    writeRows(file, c.rows);
    EXPECT_EQ(check(file), "ok");
    EXPECT_EQ(readBack(file), expected(c.rows));
    // SQLite splits and balances the written pages as its own.
    {
      Database db(file, Database::Mode::ReadWrite);
      db.exec("INSERT INTO records SELECT _pos - 1, 'between', b FROM records WHERE _pos > -9223372036854775807"
              " AND _pos % 2 = 0 AND (_pos - 1) NOT IN (SELECT _pos FROM records)");
      db.exec("DELETE FROM records WHERE _pos % 5 = 0");
      Statement kept = db.prepare("SELECT x FROM other");
      ASSERT_TRUE(kept.step());
      EXPECT_EQ(kept.columnText(0), "kept");
    }
    EXPECT_EQ(check(file), "ok");
  }
}

TEST(TableTreeWriter, RefusesPositionsOutOfOrderAndAbandonsToTheEmptyTable) {
  ScratchDir dir;
  const fs::path file = dir.path() / "T.DB";
  makeFile(file, 512);
  const std::string before = readBytes(file);
  RecordEncoder encoder;
  encoder.begin();
  encoder.addText(std::string(3000, 'z'));  // onto overflow pages
  encoder.addInteger(7);
  std::string record;
  encoder.appendTo(record);
  {
    TableTreeWriter writer(file);
    for (std::int64_t p = 1; p <= 40; ++p) writer.append(p * 10, record);
    for (std::int64_t p : {400, 399}) EXPECT_THROW(writer.append(p, record), Error);
    writer.abandon();
    EXPECT_TRUE(writer.restored());
    EXPECT_EQ(readBytes(file), before);
    // After abandoning, the writer starts over.
    writer.append(5, record);
    writer.finish();
  }
  EXPECT_EQ(check(file), "ok");
  EXPECT_EQ(readBack(file).size(), 1u);
  // A writer dropped without finish() leaves the file as it found it.
  ScratchDir other;
  const fs::path second = other.path() / "U.DB";
  makeFile(second, 1024);
  const std::string empty = readBytes(second);
  {
    TableTreeWriter writer(second);
    for (std::int64_t p = 1; p <= 100; ++p) writer.append(p, record);
  }
  EXPECT_EQ(readBytes(second), empty);
}

TEST(TableTreeWriter, RefusesAFileItCannotWriteDirectly) {
  struct Case {
    const char* name;
    const char* sql;
  };
  for (const Case& c : {Case{"records", "INSERT INTO records VALUES (1, 'a', 'b')"},
                        Case{"index", "CREATE INDEX i ON records(a)"},
                        Case{"free pages", "CREATE TABLE big(x); INSERT INTO big VALUES (zeroblob(5000)); DROP TABLE big"},
                        Case{"no records table", "DROP TABLE records"}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path file = dir.path() / "T.DB";
    makeFile(file, 512);
    {
      Database db(file, Database::Mode::ReadWrite);
      db.exec(c.sql);
    }
    const std::string before = readBytes(file);
    EXPECT_THROW(TableTreeWriter writer(file), Error);
    EXPECT_EQ(readBytes(file), before);
  }
}

}  // namespace
}  // namespace dbhost::store::testing
