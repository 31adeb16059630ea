// Import and export through real table files in a temporary directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbhost/error.h"
#include "io/table_io.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "store/sqlite_db.h"

namespace dbhost::io {
namespace {

namespace fs = std::filesystem;

class TableIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dbhost-io-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    aliases_ = std::make_unique<store::AliasRegistry>(dir_ / "priv");
    catalog_ = std::make_unique<store::Catalog>(*aliases_);
  }
  void TearDown() override {
    catalog_.reset();
    aliases_.reset();
    fs::remove_all(dir_);
  }

  fs::path writeCsv(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  ImportResult import(const fs::path& csv, const std::string& table, ImportOptions options = {}) {
    return importCsv(*catalog_, csv, dir_ / table, options);
  }

  std::string exportText(const std::string& table) {
    std::ostringstream out;
    exportCsv(*catalog_, dir_ / table, out);
    return out.str();
  }

  // The names in the test directory other than the private directory, the
  // directory lock and the CSV inputs: the table files and anything left
  // beside them.
  std::vector<std::string> tableDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "priv" && name != ".dbhost.lock" && entry.path().extension() != ".csv") names.push_back(name);
    }
    return names;
  }

  static std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs `sql` on the table file and returns the first column of each row as text.
  std::vector<std::string> query(const std::string& table, const std::string& sql) {
    store::Database db(dir_ / table, store::Database::Mode::ReadOnly);
    store::Statement stmt = db.prepare(sql);
    std::vector<std::string> rows;
    while (stmt.step()) rows.push_back(stmt.isNull(0) ? "<null>" : stmt.columnText(0));
    return rows;
  }

  void expectImportError(const fs::path& csv, const std::string& table, const ImportOptions& options,
                         const std::vector<std::string>& fragments) {
    try {
      import(csv, table, options);
      ADD_FAILURE() << "no error importing " << csv;
    } catch (const Error& e) {
      for (const auto& fragment : fragments) {
        EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
      }
    }
  }

  fs::path dir_;
  std::unique_ptr<store::AliasRegistry> aliases_;
  std::unique_ptr<store::Catalog> catalog_;
};

const std::string kAddresses =
    "Name,Address,City,State,Zip,CustomerId\r\n"
    "Ann Lee,\"12 Oak St, Apt 3\",Boston,MA,01234,C1\r\n"
    "\"Bob \"\"Bobby\"\" Ray\",1 Main St,Springfield,IL,12345-6789,C2\r\n"
    "Zo\xC3\xAB M\xC3\xBCller,\"Hof 2\nHinterhaus\",K\xC3\xB6ln,,,C3\r\n"
    "Dee,9 Elm Ct,Salem,OR,00501,\r\n";

TEST_F(TableIoTest, RoundTripGivesTheSameBytes) {
  const auto result = import(writeCsv("addresses.csv", kAddresses), "ADDR.DB");
  EXPECT_EQ(result.records, 4);
  ASSERT_EQ(result.schema.size(), 6u);
  EXPECT_EQ(result.schema[4], (Field{"Zip", FieldType::alpha(10)}));
  EXPECT_EQ(exportText("ADDR.DB"), kAddresses);
  // ZIPs stay text with their leading zeros; blanks are NULL; order by _pos.
  EXPECT_EQ(query("ADDR.DB", "SELECT typeof(Zip) || ':' || quote(Zip) FROM records ORDER BY _pos"),
            (std::vector<std::string>{"text:'01234'", "text:'12345-6789'", "null:NULL", "text:'00501'"}));
  EXPECT_EQ(query("ADDR.DB", "SELECT _pos FROM records ORDER BY _pos LIMIT 2"),
            (std::vector<std::string>{"4294967296", "8589934592"}));
  EXPECT_EQ(query("ADDR.DB", "PRAGMA integrity_check"), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(tableDirectory(), (std::vector<std::string>{"ADDR.DB"}));
}

TEST_F(TableIoTest, WidthsAndCutsCountCharacters) {
  // "Zoë Ångström" is 12 characters in 14 bytes; "Köln" 4 in 5.
  const auto csv = writeCsv("names.csv",
                            "Name,City\n"
                            "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m,K\xC3\xB6ln\n"
                            "Bob,Ulm\n");
  ImportOptions options;
  options.types = {{"name", FieldType::alpha(3)}};  // field names match in any case
  const auto result = import(csv, "NAMES.DB", options);
  EXPECT_EQ(result.schema, (Schema{{"Name", FieldType::alpha(3)}, {"City", FieldType::alpha(4)}}));
  EXPECT_EQ(query("NAMES.DB", "SELECT Name FROM records ORDER BY _pos"),
            (std::vector<std::string>{"Zo\xC3\xAB", "Bob"}));
  EXPECT_EQ(query("NAMES.DB", "SELECT type FROM _dbhost_fields ORDER BY position"),
            (std::vector<std::string>{"A3", "A4"}));
}

TEST_F(TableIoTest, AValueWiderThanAnyAlphaFieldIsRefusedNotCut) {
  std::string widest, tooWide;
  for (int i = 0; i < 255; ++i) widest += "\xC3\xA9";  // 255 times "é" still fits
  tooWide = widest + "\xC3\xA9";
  import(writeCsv("wide.csv", "Name,Other\n" + widest + ",x\nBo,\n"), "WIDE.DB");
  EXPECT_EQ(query("WIDE.DB", "SELECT type FROM _dbhost_fields ORDER BY position"),
            (std::vector<std::string>{"A255", "A1"}));
  EXPECT_EQ(query("WIDE.DB", "SELECT length(Name) FROM records ORDER BY _pos"),
            (std::vector<std::string>{"255", "2"}));
  try {
    import(writeCsv("long.csv", "Name,Other\nBo,\n" + tooWide + ",x\n"), "LONG.DB");
    FAIL() << "a 256-character value was imported";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Name"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "LONG.DB"));
}

TEST_F(TableIoTest, TypedFieldsImportAndExportInTheirForms) {
  const auto csv = writeCsv("typed.csv",
                            "Id,Weight,Rate,Count,Mailed,Direct\n"
                            "a,12.5,357.86,3,2025-03-07,True\n"
                            "b,-3,12.5,-7,3/9/2025,n\n"
                            "c, 0.1 ,,,,\n");
  ImportOptions options;
  options.types = {{"Weight", FieldType::number()}, {"Rate", FieldType::money()},
                   {"Count", FieldType::parse("I")}, {"Mailed", FieldType::parse("D")},
                   {"Direct", FieldType::parse("L")}};
  import(csv, "TYPED.DB", options);
  EXPECT_EQ(query("TYPED.DB", "SELECT quote(Rate) FROM records ORDER BY _pos"),
            (std::vector<std::string>{"3578600", "125000", "NULL"}));
  EXPECT_EQ(exportText("TYPED.DB"),
            "Id,Weight,Rate,Count,Mailed,Direct\r\n"
            "a,12.5,357.86,3,2025-03-07,True\r\n"
            "b,-3,12.50,-7,2025-03-09,False\r\n"
            "c,0.1,,,,\r\n");
}

TEST_F(TableIoTest, ExistingTableIsReplacedOnlyWhenAsked) {
  import(writeCsv("first.csv", "a\nold\n"), "T.DB");
  const std::string before = fileBytes(dir_ / "T.DB");
  const auto second = writeCsv("second.csv", "b\nnew\n");
  expectImportError(second, "T.DB", {}, {"import into T.DB", "exists"});
  EXPECT_EQ(fileBytes(dir_ / "T.DB"), before);

  ImportOptions replace;
  replace.replace = true;
  import(second, "T.DB", replace);
  EXPECT_EQ(exportText("T.DB"), "b\r\nnew\r\n");
  EXPECT_EQ(tableDirectory(), (std::vector<std::string>{"T.DB"}));
}

TEST_F(TableIoTest, FailedImportLeavesNothingBehind) {
  import(writeCsv("good.csv", "Id,Amount\nx,1\n"), "KEEP.DB");
  const std::string kept = fileBytes(dir_ / "KEEP.DB");
  ImportOptions typed;
  typed.types = {{"Amount", FieldType::number()}};
  ImportOptions typedReplace = typed;
  typedReplace.replace = true;
  struct Case {
    std::string csv;
    std::string table;
    ImportOptions options;
    std::vector<std::string> fragments;
  };
  const Case cases[] = {
      {"Id,Amount\n1,2\n3,4,5\n", "NEW.DB", {}, {"import into NEW.DB", "bad.csv line 3", "ragged row"}},
      {"Id,Amount\nx,1\ny,abc\n", "NEW.DB", typed, {"line 3", "field Amount", "\"abc\"", "type N"}},
      {"Id,Amount\nx,1\ny,\"2\n", "KEEP.DB", typedReplace, {"line 3", "unterminated"}},
      {"Id,Amount\nx,1\ny,abc\n", "KEEP.DB", typedReplace, {"import into KEEP.DB", "line 3", "field Amount"}},
      {"Id,Amount\n1,\xC0\xAF\n", "NEW.DB", {}, {"line 2", "invalid UTF-8"}},
      {"Id,id\n", "NEW.DB", {}, {"line 1", "duplicate field name"}},
      {"", "NEW.DB", {}, {"empty file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    expectImportError(writeCsv("bad.csv", c.csv), c.table, c.options, c.fragments);
    EXPECT_EQ(tableDirectory(), (std::vector<std::string>{"KEEP.DB"}));
    EXPECT_EQ(fileBytes(dir_ / "KEEP.DB"), kept);
  }
}

TEST_F(TableIoTest, TypeForAnUnknownFieldIsAnError) {
  ImportOptions options;
  options.types = {{"Zip5", FieldType::alpha(5)}};
  expectImportError(writeCsv("a.csv", "Zip\n01234\n"), "A.DB", options, {"Zip5", "header"});
  EXPECT_TRUE(tableDirectory().empty());
}

TEST_F(TableIoTest, ReportsProgress) {
  std::string csv = "n\n";
  for (int i = 0; i < 200001; ++i) csv += "1\n";  // the last call is the total
  std::vector<long long> calls;
  ImportOptions options;
  options.progress = [&calls](long long records) { calls.push_back(records); };
  EXPECT_EQ(import(writeCsv("many.csv", csv), "MANY.DB", options).records, 200001);
  EXPECT_EQ(calls, (std::vector<long long>{100000, 200000, 200001}));
}

TEST_F(TableIoTest, RecordCountsAroundWholeInsertBatches) {
  // Records are inserted many rows per statement; counts just below, at and
  // above whole batches must all arrive once, in order.
  for (int count : {0, 1, 63, 64, 65, 128, 1000}) {
    std::string csv = "n\r\n";
    for (int i = 1; i <= count; ++i) csv += std::to_string(i) + "\r\n";
    const std::string table = "COUNT" + std::to_string(count) + ".DB";
    EXPECT_EQ(import(writeCsv("count.csv", csv), table).records, count);
    EXPECT_EQ(exportText(table), csv) << count << " records";
  }
}

TEST_F(TableIoTest, InvalidFieldNameIsAnErrorOnTheHeaderLine) {
  expectImportError(writeCsv("a.csv", "Zip,_pos\n1,2\n"), "A.DB", {}, {"a.csv line 1", "_pos"});
  expectImportError(writeCsv("b.csv", "Zip,\"Na\tme\"\n1,2\n"), "B.DB", {}, {"b.csv line 1"});
  EXPECT_TRUE(tableDirectory().empty());
}

TEST_F(TableIoTest, ExportOfAMissingTableIsAnError) {
  std::ostringstream out;
  EXPECT_THROW(exportCsv(*catalog_, dir_ / "NONE.DB", out), Error);
}

}  // namespace
}  // namespace dbhost::io
