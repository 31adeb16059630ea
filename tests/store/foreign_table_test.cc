// Table files from elsewhere in the store: no SQL stored in a file runs on
// the host's connections, a value that breaks its field is an error naming
// the table, the record and the field on every read, the cursor's own index
// is accepted only while it holds what it says, and a file SQLite cannot
// read where it lies is named for what it is.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dbhost/error.h"
#include "store/table_format.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

// Runs `sql` on `file` on a plain connection of SQLite's own, as another
// program that made the file would.
void foreignSql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

std::int64_t foreignCount(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  std::int64_t n = -1;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

std::string rewriteDefinition(const std::string& name, const std::string& definition) {
  return "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = '" + definition + "' WHERE name = '" + name +
         "'; PRAGMA writable_schema = OFF;";
}

class ForeignTable : public StoreTest {
 protected:
  fs::path names(int records = 3) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < records; ++i) rows.push_back({"Person " + std::to_string(i), i % 2 ? "VT" : "NY", "0540" + std::to_string(i % 10)});
    return makeTable("NAMES.DB", {{"Name", FieldType::alpha(20)}, {"State", FieldType::alpha(2)}, {"Zip", FieldType::alpha(10)}},
                     rows);
  }
};

// A trigger and a view stored in a file: a change made on the host's
// connection, to the file itself or to it attached (as a query's connection
// attaches its tables), fires no trigger, and the view cannot be read.
TEST_F(ForeignTable, NoSqlStoredInAFileRunsOnTheHostsConnections) {
  const fs::path file = names();
  ASSERT_NO_FATAL_FAILURE(foreignSql(file,
                                     "CREATE TABLE fired(n); CREATE TRIGGER mark AFTER UPDATE ON records "
                                     "BEGIN INSERT INTO fired VALUES (1); UPDATE records SET Zip = '99999'; END;"
                                     "CREATE VIEW everyone AS SELECT * FROM records;"));
  {
    Database own(file, Database::Mode::ReadWrite);
    own.exec("UPDATE records SET State = 'MA' WHERE Name = 'Person 0'");
    EXPECT_THROW(own.exec("SELECT * FROM everyone"), Error);
  }
  {
    Database attaching(":memory:", Database::Mode::Create);
    Statement attach = attaching.prepare("ATTACH DATABASE ?1 AS t0");
    attach.bindText(1, file.string());
    attach.run();
    attaching.exec("UPDATE t0.records SET State = 'ME' WHERE Name = 'Person 1'");
    EXPECT_THROW(attaching.exec("SELECT * FROM t0.everyone"), Error);
  }
  EXPECT_EQ(foreignCount(file, "SELECT count(*) FROM fired"), 0);
  EXPECT_EQ(foreignCount(file, "SELECT count(*) FROM records WHERE Zip = '99999'"), 0);
  EXPECT_EQ(foreignCount(file, "SELECT count(*) FROM records WHERE State IN ('MA', 'ME')"), 2);
}

// The index the cursor keeps for its searches is the host's own, and
// accepted; the same index whose stored definition names another field than
// the one it was built on is refused, naming the table and the index.
TEST_F(ForeignTable, TheHostsOwnIndexIsAcceptedOnlyWhileItHoldsWhatItSays) {
  const fs::path file = names(3000);
  ASSERT_NO_FATAL_FAILURE(foreignSql(file, hostIndexSql({"Zip"}) + "; " + hostIndexSql({"State", "Zip"})));
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(file)).size(), 3u);
  ASSERT_NO_FATAL_FAILURE(foreignSql(file, "DROP INDEX \"_dbhost_idx_Zip\"; CREATE INDEX \"_dbhost_idx_Zip\" ON records(\"State\");" +
                                               rewriteDefinition("_dbhost_idx_Zip", hostIndexSql({"Zip"}))));
  for (const auto& read : std::vector<std::function<void()>>{[&] { catalog().schema(catalog().locationOfFile(file)); },
                                                               [&] { catalog().openCursor(catalog().locationOfFile(file), "NAMES.DB"); }}) {
    try {
      read();
      ADD_FAILURE() << "a lying index was accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("table NAMES.DB is refused: its index \"_dbhost_idx_Zip\" does not hold"),
                std::string::npos)
          << e.what();
    }
  }
}

// Values a file from elsewhere may hold in each kind of field: read by a
// cursor (a record, a scan of a field) and by the check before a query, each
// is an error naming the table, the record and the field.
TEST_F(ForeignTable, AValueThatBreaksItsFieldIsAnErrorNamingTableRecordAndField) {
  const struct {
    FieldType type;
    std::string stored;  // SQL for the value of the second record
    std::string why;
  } cases[] = {
      {FieldType::alpha(5), "'abcdef'", "its text is 6 characters long, longer than the field's 5"},
      {FieldType::alpha(5), "CAST(x'61ff62' AS TEXT)", "its text is not valid UTF-8"},
      {FieldType::alpha(5), "CAST(x'610062' AS TEXT)", "its text holds a NUL character"},
      {FieldType::alpha(5), "''", "it holds an empty text"},
      {FieldType::alpha(5), "12", "it holds a whole number, not a text"},
      {FieldType::number(), "'twelve'", "it holds a text, not a number"},
      {FieldType::number(), "x'00'", "it holds a blob, not a number"},
      {FieldType::money(), "1.5", "it holds a number, not an amount of money"},
      {FieldType::money(), "9200000000000000000", "out of range for money"},
      {FieldType{TypeKind::Integer, 0}, "'7'", "it holds a text, not a whole number"},
      {FieldType{TypeKind::Date, 0}, "'2024-02-30'", "not a date"},
      {FieldType{TypeKind::Logical, 0}, "2", "it holds 2, not a logical value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.notation() + " " + c.stored);
    const fs::path file = makeTable("T.DB", {{"Id", FieldType::alpha(3)}, {"F", c.type}}, {{"a", ""}, {"b", ""}, {"c", ""}});
    // Untyped for the while, as another program's file may be.
    const std::string untyped = "CREATE TABLE records(\"_pos\" INTEGER PRIMARY KEY, \"Id\" TEXT, \"F\")";
    ASSERT_NO_FATAL_FAILURE(foreignSql(file, rewriteDefinition("records", untyped)));
    ASSERT_NO_FATAL_FAILURE(foreignSql(file, "UPDATE records SET F = " + c.stored + " WHERE Id = 'b'"));
    ASSERT_NO_FATAL_FAILURE(foreignSql(file, rewriteDefinition("records", recordsTableSql({{"Id", FieldType::alpha(3)}, {"F", c.type}}))));
    const std::string where = "table T.DB, record 2, field F (" + c.type.notation() + "): ";
    const auto expectBroken = [&](const std::function<void()>& read) {
      try {
        read();
        ADD_FAILURE() << "the value was read";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
      }
    };
    EXPECT_NO_THROW(catalog().schema(catalog().locationOfFile(file)));  // its structure is the host's
    expectBroken([&] {
      auto cursor = catalog().openCursor(catalog().locationOfFile(file), "T.DB");
      while (cursor->next()) {
      }
    });
    expectBroken([&] { catalog().openCursor(catalog().locationOfFile(file), "T.DB")->scan({"F"}, [](Cursor&) {}); });
    // A record found by a search, plain or from the maps (the second search
    // on a set), is read through the same checks.
    for (const bool maps : {false, true}) {
      catalog().searchCursorsWithMaps(maps);
      expectBroken([&] {
        auto cursor = catalog().openCursor(catalog().locationOfFile(file), "T.DB");
        ASSERT_TRUE(cursor->locate({{"Id", "c"}}));
        cursor->locate({{"Id", "b"}});
      });
    }
    expectBroken([&] { catalog().checkedSchema(file); });
    catalog().remove(catalog().locationOfFile(file));
  }
}

// A file large enough to be read in ranges side by side, with values broken
// in two of them: the first in the table's order is the one named.
TEST_F(ForeignTable, TheFirstBrokenValueOfALargeFileIsNamed) {
  const fs::path file = names();
  ASSERT_NO_FATAL_FAILURE(foreignSql(file,
                                     "WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 160000) "
                                     "INSERT INTO records SELECT i * 4294967296, printf('Person %08d', i), 'VT', "
                                     "'05401' FROM n"));
  ASSERT_GT(fs::file_size(file), 4u << 20) << "too small to be read in ranges";
  ASSERT_NO_FATAL_FAILURE(foreignSql(file, "UPDATE records SET Name = CAST(x'41ff' AS TEXT) WHERE _pos IN "
                                           "(145000 * 4294967296, 30000 * 4294967296)"));
  try {
    catalog().checkedSchema(file);
    ADD_FAILURE() << "the broken values were not found";
  } catch (const Error& e) {
    // Records 1 to 3 are the first three; position 4 is record 4.
    EXPECT_NE(std::string(e.what()).find("table NAMES.DB, record 30000, field Name (A20): its text is not valid UTF-8"),
              std::string::npos)
        << e.what();
  }
}

// A file in WAL mode in a folder this user may not write, where SQLite
// cannot read it: said so, with what to do, not called damaged.
TEST_F(ForeignTable, AWalFileInAReadOnlyFolderIsNamedForWhatItIs) {
  const fs::path top = work().parent_path();
  fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  // A folder of its own, which this process never locked.
  const fs::path shared = top / "shared";
  fs::create_directories(shared);
  const fs::path file = shared / "NAMES.DB";
  fs::copy_file(names(), file);
  ASSERT_NO_FATAL_FAILURE(foreignSql(file, "PRAGMA journal_mode = WAL"));
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const fs::path readerPriv = top / "priv-of-reader";
  fs::create_directories(readerPriv);
  fs::permissions(readerPriv, fs::perms::all);
  const std::string result = inChildAs(true, [&] {
    try {
      AliasRegistry aliases(readerPriv);
      Catalog reader(aliases);
      reader.schema(reader.locationOfFile(file));
      return std::string("read");
    } catch (const Error& e) {
      return std::string(e.what());
    }
  });
  fs::permissions(shared, fs::perms::owner_all);
  EXPECT_NE(result.find("table NAMES.DB is in WAL mode"), std::string::npos) << result;
  EXPECT_NE(result.find("a folder this user may not write: copy NAMES.DB"), std::string::npos) << result;
  EXPECT_EQ(result.find("not a dbhost table"), std::string::npos) << result;
}

}  // namespace
}  // namespace dbhost::store::testing
