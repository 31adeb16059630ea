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
  ImportOptions typed2;
  typed2.types = {{"Rate", FieldType::number()}};
  ImportOptions money;
  money.types = {{"Rate", FieldType::money()}};
  ImportOptions joinMissing;
  joinMissing.names = {{"First+Surname", "Name"}};
  ImportOptions joinEmpty;
  joinEmpty.names = {{"First+", "Name"}};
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
      {"Id,Amount\nJohnathan Alexander Smithson,1\n", "KEEP.DB", narrowReplace,
       {"line 2", "field Id", "\"Johnathan Alexander Smithson\"", "28 characters", "A5"}},
      {"Id,Amount\nx," + std::string(5000, '9') + "x\n", "NEW.DB", typed, {"line 2", "field Amount", "999\"...", "type N"}},
      {"Id, Amount \nx,1\n", "NEW.DB", mapped, {"line 1", "no column \"ZIP Code\"", "\"Id\", \"Amount\""}},
      {"Id,Amount\nx,1\n", "NEW.DB", mappedTwice, {"line 1", "\"Id\" and \"Amount\" would both be named \"id\""}},
      {"Id,Amount\nx,1\n", "NEW.DB", zipTyped, {"Amount", "alpha"}},
      {"Id\nx\n", "NEW.DB", klingon, {"unknown encoding \"klingon\""}},
      {"Id,Rate\nx,0,290\n", "NEW.DB", {}, {"line 2", "ragged row"}},
      {"Id;Rate\nx;0,290\n", "NEW.DB", typed2, {"line 2", "field Rate", "\"0,290\" is not a value of type N",
                                                 "write 0.290 (a point, not a comma, before the decimals)"}},
      {"Id,Rate\nx,$12.50\n", "NEW.DB", money, {"line 2", "field Rate", "type $", "write 12.50 (no currency sign)"}},
      {"First,Last\nAnn,Lee\n", "NEW.DB", joinMissing, {"line 1", "no column \"Surname\" to join", "\"First\", \"Last\""}},
      {"First,Last\nAnn,Lee\n", "NEW.DB", joinEmpty, {"line 1", "names an empty column"}},
      {",\n,\n", "NEW.DB", {}, {"no name and no values"}},
      {"", "NEW.DB", {}, {"empty file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    expectImportError(writeCsv("bad.csv", c.csv), c.table, c.options, c.fragments);
    EXPECT_EQ(tableDirectory(), (std::vector<std::string>{"KEEP.DB"}));
    EXPECT_EQ(fileBytes(dir_ / "KEEP.DB"), kept);
  }
}

TEST_F(TableIoTest, AByteOrderMarkTellsTheEncoding) {
  const std::string utf16le("\xFF\xFE" "N\0a\0m\0e\0\t\0Z\0i\0p\0\r\0\n\0Z\0\xEB\0\t\0" "0\0" "2\0\r\0\n\0", 36);
  std::string utf16be = "\xFE\xFF", utf32le = std::string("\xFF\xFE\0\0", 4), utf32be = std::string("\0\0\xFE\xFF", 4);
  for (size_t i = 2; i < utf16le.size(); i += 2) {
    utf16be += utf16le.substr(i + 1, 1) + utf16le.substr(i, 1);
    utf32le += utf16le.substr(i, 2) + std::string(2, '\0');
    utf32be += std::string(2, '\0') + utf16le.substr(i + 1, 1) + utf16le.substr(i, 1);
  }
  const struct {
    std::string data;
    const char* encoding;
  } cases[] = {{utf16le, "UTF-16LE"}, {utf16be, "UTF-16BE"}, {utf32le, "UTF-32LE"}, {utf32be, "UTF-32BE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const auto result = import(writeCsv("marked.csv", c.data), "M.DB");
    EXPECT_EQ(result.encoding, c.encoding);
    EXPECT_TRUE(result.encodingFromMark);
    EXPECT_EQ(result.delimiter, '\t');
    EXPECT_EQ(query("M.DB", "SELECT Name || '/' || Zip FROM records"), (std::vector<std::string>{"Z\xC3\xAB/02"}));
    fs::remove(dir_ / "M.DB");
  }
  // The mark wins over an --encoding that says otherwise, and the result says so.
  ImportOptions windows;
  windows.encoding = "windows-1252";
  auto result = import(writeCsv("marked.csv", utf16le), "M.DB", windows);
  EXPECT_EQ(result.encoding, "UTF-16LE");
  EXPECT_EQ(result.encodingNamed, "windows-1252");
  EXPECT_EQ(query("M.DB", "SELECT Name FROM records"), (std::vector<std::string>{"Z\xC3\xAB"}));
  result = import(writeCsv("marked8.csv", "\xEF\xBB\xBFName\nZo\xC3\xAB\n"), "M8.DB", windows);
  EXPECT_EQ(result.encoding, "UTF-8");
  EXPECT_EQ(result.encodingNamed, "windows-1252");
  EXPECT_EQ(query("M8.DB", "SELECT Name FROM records"), (std::vector<std::string>{"Zo\xC3\xAB"}));
  // One that agrees is no news.
  ImportOptions utf16;
  utf16.encoding = "utf-16";
  EXPECT_EQ(import(writeCsv("marked.csv", utf16le), "M16.DB", utf16).encodingNamed, "");
}

TEST_F(TableIoTest, CrLineEndsImportAsLines) {
  const auto result = import(writeCsv("mac.csv", "Name,Address,Zip\rAnn Lee,\"Floor 3\r10 Oak St\",02134\rBob Ray,1 Elm,"
                                                 "02135\r\r"),
                             "MAC.DB");
  EXPECT_EQ(result.records, 2);
  EXPECT_EQ(query("MAC.DB", "SELECT Name || '|' || Address || '|' || Zip FROM records ORDER BY _pos"),
            (std::vector<std::string>{"Ann Lee|Floor 3\r10 Oak St|02134", "Bob Ray|1 Elm|02135"}));
}

TEST_F(TableIoTest, AMapWithPlusJoinsColumnsWithOneSpace) {
  const auto csv = writeCsv("crm.csv",
                            "Email,First Name,Last Name,Zip\n"
                            "a@x.com,Ann,Lee,02134\n"
                            "b@x.com,,Okafor,02134\n"       // no first name
                            "c@x.com,Cher,,02135\n"         // no last name
                            "d@x.com, Zo\xC3\xAB ,  M\xC3\xBCller ,02135\n"  // spaces around
                            "e@x.com,,,02136\n");
  ImportOptions options;
  options.names = {{" first name + Last Name ", "Name"}};
  const auto result = import(csv, "JOIN.DB", options);
  // The joined field stands before its first column; the columns stay.
  EXPECT_EQ(result.schema, (Schema{{"Email", FieldType::alpha(7)},
                                   {"Name", FieldType::alpha(10)},
                                   {"First Name", FieldType::alpha(5)},
                                   {"Last Name", FieldType::alpha(9)},
                                   {"Zip", FieldType::alpha(5)}}));
  EXPECT_EQ(query("JOIN.DB", "SELECT ifnull(Name, '<blank>') FROM records ORDER BY _pos"),
            (std::vector<std::string>{"Ann Lee", "Okafor", "Cher", "Zo\xC3\xAB M\xC3\xBC" "ller", "<blank>"}));
  // A given type and width apply to the joined field; a join longer than it is refused.
  options.types = {{"Name", FieldType::alpha(9)}};
  expectImportError(csv, "JOIN9.DB", options, {"line 5", "field Name", "10 characters", "A9"});
  // The columns joined may be renamed too, and a column named with a plus is a column.
  options.types.clear();
  options.names = {{"First Name+Last Name", "Name"}, {"Last Name", "Surname"}};
  EXPECT_EQ(import(csv, "JOIN2.DB", options).schema[3].name, "Surname");
  const auto plus = writeCsv("plus.csv", "Q+A,Zip\nyes,02134\n");
  options.names = {{"Q+A", "Answer"}};
  EXPECT_EQ(import(plus, "PLUS.DB", options).schema[0].name, "Answer");
}

TEST_F(TableIoTest, BlankAndRepeatedColumnNamesGetNamesOfTheirOwn) {
  // A CRM's export: two Address columns, and a comma at the end of every line.
  const auto csv = writeCsv("crm.csv",
                            "Name,Address,Address,,City,address,\n"
                            "Ann Lee,10 Oak St,Suite 200,vip,Allston,x,\n"
                            "Bob Ray,47 Elm Ave,,,Allston,,\n");
  auto result = import(csv, "OWN.DB");
  EXPECT_EQ(result.schema, (Schema{{"Name", FieldType::alpha(7)},
                                   {"Address", FieldType::alpha(10)},
                                   {"Address 2", FieldType::alpha(9)},
                                   {"Column 4", FieldType::alpha(3)},
                                   {"City", FieldType::alpha(7)},
                                   {"address 3", FieldType::alpha(1)}}));
  EXPECT_EQ(result.namedColumns,
            (std::vector<std::string>{"the second \"Address\" is \"Address 2\"", "column 4 has no name: \"Column 4\"",
                                      "the third \"address\" is \"address 3\""}));
  EXPECT_EQ(result.droppedColumns, (std::vector<size_t>{7}));
  EXPECT_EQ(query("OWN.DB", "SELECT \"Address 2\" || '/' || \"Column 4\" FROM records ORDER BY _pos LIMIT 1"),
            (std::vector<std::string>{"Suite 200/vip"}));
  // --map renames them by those names; a renamed one is not told.
  ImportOptions options;
  options.names = {{"Address 2", "Address2"}, {"Column 4", "Notes"}, {"address 3", "Extra"}, {"Column 7", "Empty"}};
  result = import(csv, "MAPPED.DB", options);
  std::string names;
  for (const auto& field : result.schema) names += field.name + ",";
  EXPECT_EQ(names, "Name,Address,Address2,Notes,City,Extra,Empty,");  // a named empty column is kept
  EXPECT_TRUE(result.namedColumns.empty());
  EXPECT_TRUE(result.droppedColumns.empty());
  // A name of its own is never one the header has.
  result = import(writeCsv("taken.csv", "Zip,Zip,Zip 2,,Column 4\n1,2,3,4,5\n"), "TAKEN.DB");
  names.clear();
  for (const auto& field : result.schema) names += field.name + ",";
  EXPECT_EQ(names, "Zip,Zip 3,Zip 2,Column 4.2,Column 4,");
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
  catalog_->sort(catalog_->locationOfFile(dir_ / "ORDER.DB"), {"Zip"});
  {
    // Inserted ahead of the second record and after the last: positions
    // between and after the others, the file's rows in another order.
    auto cursor = catalog_->openCursor(catalog_->locationOfFile(dir_ / "ORDER.DB"), "ORDER.DB");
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

TEST_F(TableIoTest, ExportDefusesTextsASpreadsheetWouldRunAsFormulas) {
  const auto csv = writeCsv("signup.csv",
                            "Name,Address,Balance,Due,Note\n"
                            "\"=HYPERLINK(\"\"http://x.example/\"\",\"\"Click\"\")\",1 Oak St,-5,-3.50,\n"
                            "Ann Lee,+1+cmd|' /C calc'!A0,12.5,0,@SUM(1+1)\n"
                            "Bob Ray,-2+3,0,1,\"\tx\"\n"
                            "Cy,\"\r=1\",-0.25,-1,a=b\n"
                            "-5,\" =1\",1,1,\n");
  ImportOptions options;
  options.types = {{"Balance", FieldType::number()}, {"Due", FieldType::money()}};
  import(csv, "SIGNUP.DB", options);
  std::ostringstream out;
  const ExportResult result = exportCsv(*catalog_, catalog_->locationOfFile(dir_ / "SIGNUP.DB"), out, ExportOptions{});
  // Texts of alpha fields get a ' ahead; numbers and amounts stay numbers.
  EXPECT_EQ(out.str(),
            "Name,Address,Balance,Due,Note\r\n"
            "\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"Click\"\")\",1 Oak St,-5,-3.50,\r\n"
            "Ann Lee,'+1+cmd|' /C calc'!A0,12.5,0.00,'@SUM(1+1)\r\n"
            "Bob Ray,'-2+3,0,1.00,'\tx\r\n"
            "Cy,\"'\r=1\",-0.25,-1.00,a=b\r\n"
            "'-5, =1,1,1.00,\r\n");  // "-5" as a text is defused as every text is
  EXPECT_EQ(result.records, 5);
  EXPECT_EQ(result.defused, 7);
  // --raw writes them as they are.
  std::ostringstream raw;
  ExportOptions rawOptions;
  rawOptions.raw = true;
  const ExportResult rawResult = exportCsv(*catalog_, catalog_->locationOfFile(dir_ / "SIGNUP.DB"), raw, rawOptions);
  EXPECT_EQ(rawResult.defused, 0);
  EXPECT_NE(raw.str().find("\r\nAnn Lee,+1+cmd|' /C calc'!A0,"), std::string::npos) << raw.str();
  // A field name is a cell too.
  import(writeCsv("named.csv", "=cmd,Zip\nx,1\n"), "NAMED.DB");
  EXPECT_EQ(exportText("NAMED.DB"), "'=cmd,Zip\r\nx,1\r\n");
}

TEST_F(TableIoTest, ExportOfAMissingTableIsAnError) {
  std::ostringstream out;
  EXPECT_THROW(exportCsv(*catalog_, catalog_->locationOfFile(dir_ / "NONE.DB"), out), Error);
}

}  // namespace
}  // namespace dbhost::io
