// Import and export through real table files in a temporary directory.
#include "table_io_fixture.h"

#include "dbhost/cursor.h"

namespace dbhost::io {
namespace {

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

TEST_F(TableIoTest, GivenWidthsCountCharactersAndLongerTextsAreRefused) {
  // "Zoë Ångström" is 12 characters in 14 bytes; "Köln" 4 in 5.
  const auto csv = writeCsv("names.csv",
                            "Name,City\n"
                            "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m,K\xC3\xB6ln\n"
                            "Bob,Ulm\n");
  ImportOptions options;
  options.types = {{"name", FieldType::alpha(12)}};  // field names match in any case
  const auto result = import(csv, "NAMES.DB", options);
  EXPECT_EQ(result.schema, (Schema{{"Name", FieldType::alpha(12)}, {"City", FieldType::alpha(4)}}));
  EXPECT_EQ(query("NAMES.DB", "SELECT Name FROM records ORDER BY _pos"),
            (std::vector<std::string>{"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m", "Bob"}));
  // One character narrower: refused with the line, the field and the length, never cut.
  options.types = {{"Name", FieldType::alpha(11)}};
  expectImportError(csv, "CUT.DB", options, {"line 2", "field Name", "12 characters", "A11", "--type Name=A12"});
  EXPECT_FALSE(fs::exists(dir_ / "CUT.DB"));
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
  expectImportError(writeCsv("long.csv", "Name,Other\nBo,\n" + tooWide + ",x\n"), "LONG.DB", {},
                    {"line 3", "field Name", "256 characters", "255"});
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
  expectImportError(second, "T.DB", {}, {"import into T.DB", "exists", "--replace"});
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
  ImportOptions narrowReplace;
  narrowReplace.types = {{"Id", FieldType::alpha(5)}};
  narrowReplace.replace = true;
  ImportOptions mapped;
  mapped.names = {{"ZIP Code", "Zip"}};
  ImportOptions mappedTwice;
  mappedTwice.names = {{"Amount", "id"}};
  ImportOptions zipTyped = typed;
  zipTyped.zipField = "Amount";
  ImportOptions klingon;
  klingon.encoding = "klingon";
  ImportOptions latin1;
  latin1.encoding = "iso-8859-1";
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
      {"Id,Amount\nJohnathan Alexander Smithson,1\n", "KEEP.DB", narrowReplace,
       {"line 2", "field Id", "\"Johnathan Alexander Smithson\"", "28 characters", "A5"}},
      {"Id,Amount\nx," + std::string(5000, '9') + "x\n", "NEW.DB", typed, {"line 2", "field Amount", "999\"...", "type N"}},
      {"Id, Amount \nx,1\n", "NEW.DB", mapped, {"line 1", "no column \"ZIP Code\"", "\"Id\", \"Amount\""}},
      {"Id,Amount\nx,1\n", "NEW.DB", mappedTwice, {"line 1", "\"Id\" and \"Amount\" would both be named \"id\""}},
      {"Id,Amount\nx,1\n", "NEW.DB", zipTyped, {"Amount", "alpha"}},
      {"Id\nx\n", "NEW.DB", klingon, {"unknown encoding \"klingon\""}},
      {"\xEF\xBB\xBFId\nx\n", "NEW.DB", latin1, {"UTF-8 byte order mark", "without --encoding"}},
      {std::string("\xFF\xFEI\0d\0\n\0", 8), "NEW.DB", {}, {"UTF-16", "--encoding utf-16"}},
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

TEST_F(TableIoTest, AGivenDelimiterOverridesTheHeaderGuess) {
  const auto csv = writeCsv("odd.csv", "Name;Zip,Plus4\nAnn;02134,1234\n");
  ImportOptions semicolon;
  semicolon.delimiter = ';';
  const auto result = import(csv, "ODD.DB", semicolon);
  EXPECT_EQ(result.delimiter, ';');
  EXPECT_EQ(result.schema.size(), 2u);
  EXPECT_EQ(query("ODD.DB", "SELECT \"Zip,Plus4\" FROM records"), (std::vector<std::string>{"02134,1234"}));
}

TEST_F(TableIoTest, ExportWritesNumbersAsThePlainDecimalsStored) {
  const auto csv = writeCsv("numbers.csv",
                            "Id,Count,Rate\n"
                            "a,200000,0.2875\n"
                            "b,3e6,1000000\n"
                            "c,0.1,\n"
                            "d,-2.5e5,\n"
                            "e,0.0000015,\n"
                            "f,123456789012345680000,\n");
  ImportOptions options;
  options.types = {{"Count", FieldType::number()}, {"Rate", FieldType::money()}};
  import(csv, "NUM.DB", options);
  EXPECT_EQ(exportText("NUM.DB"),
            "Id,Count,Rate\r\n"
            "a,200000,0.2875\r\n"
            "b,3000000,1000000.00\r\n"
            "c,0.1,\r\n"
            "d,-250000,\r\n"
            "e,0.0000015,\r\n"
            "f,123456789012345680000,\r\n");
}

TEST_F(TableIoTest, ExportKeepsThePhysicalOrderAfterASortAndInserts) {
  import(writeCsv("order.csv", "Name,Zip\nCy,30000\nAl,10000\nBo,20000\n"), "ORDER.DB");
  catalog_->sort(dir_ / "ORDER.DB", {"Zip"});
  {
    // Inserted ahead of the second record and after the last: positions
    // between and after the others, the file's rows in another order.
    auto cursor = catalog_->openCursor(dir_ / "ORDER.DB", "ORDER.DB");
    ASSERT_TRUE(cursor->locate({{"Zip", Value{std::string("20000")}}}));
    cursor->edit();
    cursor->insertBeforeRecord();
    cursor->set("Name", Value{std::string("Be")});
    cursor->set("Zip", Value{std::string("15000")});
    cursor->endEdit();
    while (!cursor->eof()) cursor->next();
    cursor->edit();
    cursor->insertBeforeRecord();
    cursor->set("Name", Value{std::string("En")});
    cursor->endEdit();
    cursor->close();
  }
  EXPECT_EQ(exportText("ORDER.DB"), "Name,Zip\r\nAl,10000\r\nBe,15000\r\nBo,20000\r\nCy,30000\r\nEn,\r\n");
}

TEST_F(TableIoTest, ExportOfAMissingTableIsAnError) {
  std::ostringstream out;
  EXPECT_THROW(exportCsv(*catalog_, dir_ / "NONE.DB", out), Error);
}

}  // namespace
}  // namespace dbhost::io
