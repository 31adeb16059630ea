// The address lists of tests/fixtures/lists, as spreadsheets and address
// programs export them, each imported with the options its README names,
// read back from the table, and exported as a CSV that imports again as the
// same records.
#include "table_io_fixture.h"

namespace dbhost::io {
namespace {

const fs::path kLists = DBHOST_FIXTURE_LISTS;
const std::string kFiveFields = "Name,Address,City,State,Zip";

struct ListCase {
  const char* file;
  ImportOptions options;
  char delimiter;
  long long records;
  long long emptyRows;
  long long zipsChanged;
  std::string fields;  // the table's field names, comma-separated
  std::string sql;     // a query whose first column shows what the list is about
  std::vector<std::string> rows;
};

ImportOptions withEncoding(const char* name) {
  ImportOptions options;
  options.encoding = name;
  return options;
}

ImportOptions withNames(std::vector<std::pair<std::string, std::string>> names) {
  ImportOptions options;
  options.names = std::move(names);
  return options;
}

ImportOptions withZip(const char* field) {
  ImportOptions options;
  options.zipField = field;
  return options;
}

const std::string kNotAZip =
    "SELECT DISTINCT ifnull(Zip, '<blank>') FROM records WHERE Zip IS NULL OR (Zip NOT GLOB "
    "'[0-9][0-9][0-9][0-9][0-9]' AND Zip NOT GLOB '[0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9]')";

std::vector<ListCase> listCases() {
  return {
      {"bom_crlf.csv", {}, ',', 67, 0, 0, kFiveFields,
       "SELECT Name FROM records WHERE Name GLOB '*[^ -~]*' OR Name GLOB '*\"*' ORDER BY _pos",
       {"Zo\xC3\xAB M\xC3\xBC" "ller", "Ren\xC3\xA9" "e C\xC3\xB4t\xC3\xA9", "Robert \"Bob\" Ray"}},
      {"windows1252.csv", withEncoding("windows-1252"), ',', 67, 0, 0, kFiveFields,
       "SELECT Name || ' / ' || Address FROM records WHERE (Name || Address) GLOB '*[^ -~]*' ORDER BY _pos",
       {"Jos\xC3\xA9 \xC3\x81lvarez / 10 Oak St", "Fran\xC3\xA7ois Lef\xC3\xA8vre / 84 Harvard Ave",
        "Siobh\xC3\xA1n O\xE2\x80\x99" "Brien / 195 Beacon St", "Maria Hughes / 5 Rue L\xC3\xA9vis"}},
      {"semicolon.csv", {}, ';', 67, 0, 0, kFiveFields,
       "SELECT Address FROM records WHERE Address LIKE '%,%' ORDER BY _pos",
       {"12 Oak St, Apt 3", "44 Beacon St, Unit 2"}},
      {"tab.txt", {}, '\t', 67, 0, 0, kFiveFields,
       "SELECT Address FROM records WHERE Address GLOB '*[,;]*' ORDER BY _pos",
       {"12 Oak St, Apt 3", "7 Main St; Rear"}},
      {"mapped_header.csv",
       withNames({{"Address 1", "Address"}, {"st", "State"}, {"ZIP Code", "Zip"}}), ',', 67, 0, 0, kFiveFields,
       "SELECT City || ' ' || State || ' ' || Zip FROM records ORDER BY _pos LIMIT 1", {"Allston MA 02134"}},
      {"lost_zeros.csv", withZip("Zip"), ',', 67, 0, 14, kFiveFields,
       "SELECT Zip FROM records WHERE _pos <= 9 * 4294967296 OR City IN ('Holtsville', 'Salem') ORDER BY _pos",
       {"02134", "02134", "02134", "02134", "02134", "02134-1234", "02134-1234", "02134-1234", "02134",
        "97301-1234", "00501"}},
      {"empty_rows.csv", {}, ',', 67, 2, 0, kFiveFields, "SELECT count(*) FROM records WHERE Name IS NULL", {"0"}},
      {"company_address2.csv", {}, ',', 67, 0, 0, "Name,Company,Address,Address2,City,State,Zip",
       "SELECT Company || ' / ' || Address2 FROM records WHERE Company IS NOT NULL AND Address2 IS NOT NULL "
       "ORDER BY _pos LIMIT 2",
       {"Acme Widgets Inc / Suite 200", "Harbor Dental / Floor 3"}},
      {"bad_zips.csv", {}, ',', 52, 0, 0, kFiveFields,
       "SELECT ifnull(Zip, '<blank>') || ' ' || count(*) FROM records WHERE Zip IS NULL OR Zip = 'ABCDE' "
       "GROUP BY Zip ORDER BY Zip",
       {"<blank> 10", "ABCDE 12"}},
      {"short_names.csv", {}, ',', 67, 0, 0, kFiveFields,
       "SELECT name || ' ' || type FROM _dbhost_fields WHERE name IN ('Name', 'Address') ORDER BY position",
       {"Name A7", "Address A9"}},
      {"mac_classic.csv", withEncoding("macintosh"), ',', 67, 0, 0, kFiveFields,
       "SELECT Name || ' / ' || Address FROM records WHERE (Name || Address) GLOB '*[^ -~]*' ORDER BY _pos",
       {"Jos\xC3\xA9 Ortega / 10 Oak St", "Zo\xC3\xAB M\xC3\xBCller / 47 Elm Ave",
        "David Ivanova / Floor 3\r121 Brighton Ave", "Ren\xC3\xA9" "e C\xC3\xB4t\xC3\xA9 / 158 Commonwealth Ave",
        "Siobh\xC3\xA1n O\xE2\x80\x99" "Brien / 195 Beacon St"}},
      {"unicode_text.txt", {}, '\t', 67, 0, 0, kFiveFields,
       "SELECT Name FROM records WHERE Name GLOB '*[^ -~]*' ORDER BY _pos",
       {"Nguy\xE1\xBB\x85n V\xC4\x83n An", "Zo\xC3\xAB M\xC3\xBCller", "\xC5\x81ukasz W\xC3\xB3jcik"}},
      {"first_last.csv", withNames({{"First Name+Last Name", "Name"}}), ',', 67, 0, 0,
       "Name,First Name,Last Name,Address,City,State,Zip",
       "SELECT Name FROM records WHERE ifnull(\"First Name\", '') = '' OR ifnull(\"Last Name\", '') = '' "
       "OR \"First Name\" GLOB ' *' OR _pos = 4294967296 ORDER BY _pos",
       {"Ann Lee", "Silva", "Uma", "Elena Silva"}},  // no first name, no last name, spaces around
      {"trailing_comma.csv", {}, ',', 67, 0, 0, "Name,Address,Address 2,City,State,Zip",
       "SELECT \"Address 2\" FROM records WHERE \"Address 2\" IS NOT NULL ORDER BY _pos",
       {"Suite 200", "Apt 4B", "Floor 3"}},
  };
}

std::string fieldNames(const Schema& schema) {
  std::string names;
  for (const auto& field : schema) names += (names.empty() ? "" : ",") + field.name;
  return names;
}

TEST_F(TableIoTest, RealWorldListsImportAsTheirRecords) {
  for (const ListCase& c : listCases()) {
    SCOPED_TRACE(c.file);
    const auto result = import(kLists / c.file, "NAMES.DB", c.options);
    EXPECT_EQ(result.delimiter, c.delimiter);
    EXPECT_EQ(result.records, c.records);
    EXPECT_EQ(result.emptyRows, c.emptyRows);
    EXPECT_EQ(result.zipsChanged, c.zipsChanged);
    EXPECT_EQ(fieldNames(result.schema), c.fields);
    EXPECT_EQ(query("NAMES.DB", c.sql), c.rows);
    // Only real ZIP codes, blanks and the fixture's own false ones are left.
    for (const auto& zip : query("NAMES.DB", kNotAZip)) EXPECT_TRUE(zip == "<blank>" || zip == "ABCDE") << zip;

    // The export is plain UTF-8 CSV that imports again as the same records.
    const std::string exported = exportText("NAMES.DB");
    const auto again = import(writeCsv("exported.csv", exported), "AGAIN.DB");
    EXPECT_EQ(again.records, c.records);
    EXPECT_EQ(again.schema, result.schema);
    EXPECT_EQ(exportText("AGAIN.DB"), exported);
    fs::remove(dir_ / "NAMES.DB");
    fs::remove(dir_ / "AGAIN.DB");
  }
}

TEST_F(TableIoTest, ListsWithBlankAndRepeatedColumnNamesSayWhatTheyWereNamed) {
  auto result = import(kLists / "trailing_comma.csv", "NAMES.DB");
  EXPECT_EQ(result.namedColumns, (std::vector<std::string>{"the second \"Address\" is \"Address 2\""}));
  EXPECT_EQ(result.droppedColumns, (std::vector<size_t>{7}));
  ImportOptions address2 = withNames({{"Address 2", "Address2"}});
  address2.replace = true;
  result = import(kLists / "trailing_comma.csv", "NAMES.DB", address2);
  EXPECT_EQ(fieldNames(result.schema), "Name,Address,Address2,City,State,Zip");
  EXPECT_TRUE(result.namedColumns.empty());
  result = import(kLists / "unicode_text.txt", "U.DB");
  EXPECT_EQ(result.encoding, "UTF-16LE");
  EXPECT_TRUE(result.encodingFromMark);
}

TEST_F(TableIoTest, AMacListImportedAsUtf8IsToldItsEncodingWithTheLettersEachGives) {
  expectImportError(kLists / "mac_classic.csv", "NAMES.DB", {},
                    {"mac_classic.csv line 2", "field Name", "--encoding macintosh reads \"Jos\xC3\xA9\"",
                     "--encoding windows-1252 reads \"Jos\xC5\xBD\""});
}

TEST_F(TableIoTest, RatesWithCommaDecimalsOrDollarSignsAreToldHowToWriteThem) {
  ImportOptions numbers;
  numbers.types = {{"FirstClassPresort", FieldType::number()}, {"NormalRate", FieldType::number()}};
  expectImportError(kLists / "rate_comma.csv", "RATE.DB", numbers,
                    {"line 2", "field FirstClassPresort", "\"0,290\" is not a value of type N",
                     "write 0.290 (a point, not a comma, before the decimals)"});
  ImportOptions money;
  money.types = {{"FirstClassPresort", FieldType::money()}, {"NormalRate", FieldType::money()}};
  expectImportError(kLists / "rate_dollar.csv", "RATE.DB", money,
                    {"line 2", "field FirstClassPresort", "\"$0.290\" is not a value of type $",
                     "write 0.290 (no currency sign)"});
  EXPECT_FALSE(fs::exists(dir_ / "RATE.DB"));
}

TEST_F(TableIoTest, AListWithFormulasExportsThemDefused) {
  ImportOptions options;
  options.types = {{"Balance", FieldType::number()}};
  import(kLists / "formulas.csv", "NAMES.DB", options);
  std::ostringstream out;
  const auto result = exportCsv(*catalog_, catalog_->locationOfFile(dir_ / "NAMES.DB"), out, ExportOptions{});
  EXPECT_EQ(result.defused, 5);
  std::istringstream lines(out.str());
  std::string line;
  std::vector<std::string> firstCells;
  while (std::getline(lines, line)) {
    // Every cell that starts with a formula's sign now starts with ', but the Balance numbers stay.
    firstCells.push_back(line.substr(0, 12));
  }
  EXPECT_EQ(firstCells[1], "\"'=HYPERLINK");
  EXPECT_EQ(firstCells[3], "'@SUM(1+1)*c");
  EXPECT_EQ(firstCells[4], "'-2+3+cmd|' ");
  EXPECT_NE(out.str().find(",'+1+cmd|' /C calc'!A0,Allston,MA,02134,12.5\r\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(",'\t=1+1,Allston,MA,02134,-5\r\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(",02134,-0.25\r\n"), std::string::npos) << out.str();
}

TEST_F(TableIoTest, AListWithCrlfAndAByteOrderMarkExportsAsItCame) {
  import(kLists / "bom_crlf.csv", "NAMES.DB");
  EXPECT_EQ("\xEF\xBB\xBF" + exportText("NAMES.DB"), fileBytes(kLists / "bom_crlf.csv"));
}

}  // namespace
}  // namespace dbhost::io
