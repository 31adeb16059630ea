// The CSV reader on a table of well-formed and malformed inputs.
#include "io/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbhost/error.h"
#include "io/csv_delimiter.h"

namespace dbhost::io {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Read {
  std::vector<std::string> header;
  Rows rows;
  std::vector<long long> lines;  // start line of each record
  std::vector<std::vector<int>> chars;
};

Read readAll(std::string_view input, char delimiter = ',') {
  Read read;
  CsvReader reader(input, "test.csv", delimiter);
  read.header = reader.header();
  while (reader.next()) {
    std::vector<std::string> row;
    std::vector<int> chars;
    for (size_t i = 0; i < reader.fieldCount(); ++i) {
      row.emplace_back(reader.field(i));
      chars.push_back(reader.fieldChars(i));
    }
    read.rows.push_back(row);
    read.chars.push_back(chars);
    read.lines.push_back(reader.line());
  }
  return read;
}

struct GoodCase {
  const char* name;
  std::string input;
  std::vector<std::string> header;
  Rows rows;
  char delimiter = ',';
};

class CsvReaderGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(CsvReaderGood, ReadsFieldsAsWritten) {
  const GoodCase& c = GetParam();
  const Read read = readAll(c.input, c.delimiter);
  EXPECT_EQ(read.header, c.header);
  EXPECT_EQ(read.rows, c.rows);
}

const std::string kLong(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReaderGood,
    ::testing::Values(
        GoodCase{"lf", "a,b\n1,2\n3,4\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        GoodCase{"crlf", "a,b\r\n1,2\r\n3,4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        GoodCase{"no_final_line_end", "a,b\n1,2", {"a", "b"}, {{"1", "2"}}},
        GoodCase{"header_only", "a,b\r\n", {"a", "b"}, {}},
        GoodCase{"bom", "\xEF\xBB\xBFZip,b\n1,2\n", {"Zip", "b"}, {{"1", "2"}}},
        GoodCase{"quoted_comma_and_quotes", "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n", {"a", "b"},
                 {{"x,y", "say \"hi\""}}},
        GoodCase{"quoted_line_breaks", "a,b\r\n\"l1\r\nl2\",\"m\nn\"\r\n", {"a", "b"}, {{"l1\r\nl2", "m\nn"}}},
        GoodCase{"quoted_header", "\"first, name\",\"b\"\"\"\n1,2\n", {"first, name", "b\""}, {{"1", "2"}}},
        GoodCase{"empty_fields", "a,b,c\n,,\n\"\",x,\"\"\n", {"a", "b", "c"}, {{"", "", ""}, {"", "x", ""}}},
        GoodCase{"empty_last_field_at_end", "a,b\n1,", {"a", "b"}, {{"1", ""}}},
        GoodCase{"empty_lines_skipped", "a,b\n\n1,2\r\n\r\n\n3,4\n\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        GoodCase{"one_column_quoted_blank", "a\n\"\"\nx\n", {"a"}, {{""}, {"x"}}},
        GoodCase{"spaces_kept", "a,b\n x , y \n", {"a", "b"}, {{" x ", " y "}}},
        GoodCase{"header_names_trimmed", " ZIP Code ,\" City\"\n1,2\n", {"ZIP Code", "City"}, {{"1", "2"}}},
        GoodCase{"semicolons", "a;b\n\"x;y\";1,5\n", {"a", "b"}, {{"x;y", "1,5"}}, ';'},
        GoodCase{"tabs", "a\tb\r\nx, y\t\"q\tr\"\r\n", {"a", "b"}, {{"x, y", "q\tr"}}, '\t'},
        // Old Mac files end their lines in a CR alone; inside quotes a CR is text.
        GoodCase{"cr_only", "a,b\r1,2\r3,4\r", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        GoodCase{"cr_only_no_last", "a,b\r1,2\r3,4", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        GoodCase{"cr_quoted", "a,b\r\"Floor 3\r4292 Willow Ct\",x\r\"q\",\r", {"a", "b"},
                 {{"Floor 3\r4292 Willow Ct", "x"}, {"q", ""}}},
        GoodCase{"cr_empty_lines", "a,b\r\r1,2\r\r\r", {"a", "b"}, {{"1", "2"}}},
        GoodCase{"mixed_line_ends", "a,b\r\n1,2\r3,4\n5,6\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}, {"5", "6"}}},
        // A blank or repeated name is kept for the import to name.
        GoodCase{"blank_and_repeated_names", "a,,A,\"\", \n1,2,3,4,\n", {"a", "", "A", "", ""},
                 {{"1", "2", "3", "4", ""}}},
        GoodCase{"utf8", "name\nZo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n", {"name"},
                 {{"Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"}}},
        // Several escaped fields in one record: each must survive the others
        // growing the reader's buffer.
        GoodCase{"many_escaped_fields",
                 "a,b,c\n\"" + kLong + "\"\"\",\"\"\"" + kLong + "\",\"q\"\"\"\n",
                 {"a", "b", "c"},
                 {{kLong + "\"", "\"" + kLong, "q\""}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string input;
  std::string fragment;  // part of the expected message
  long long line;
};

class CsvReaderBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(CsvReaderBad, FailsWithLineAndReason) {
  const BadCase& c = GetParam();
  try {
    readAll(c.input);
    FAIL() << "no error for " << c.name;
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
    EXPECT_NE(message.find("test.csv line " + std::to_string(c.line) + ":"), std::string::npos) << message;
    EXPECT_LT(message.size(), 300u) << "a message quotes only an excerpt of the input";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReaderBad,
    ::testing::Values(
        BadCase{"empty_file", "", "empty file", 1},
        BadCase{"bom_only", "\xEF\xBB\xBF", "empty file", 1},
        BadCase{"blank_lines_only", "\n\r\n\n", "empty file", 1},
        BadCase{"unterminated_quote", "a,b\n1,\"abc\n\n2,3\n", "unterminated quoted field b", 2},
        BadCase{"text_after_quote", "a,b\n1,2\n\"x\"y,2\n", "text after the closing quote of field a", 3},
        BadCase{"space_after_quote", "a,b\n\"x\" ,2\n", "text after the closing quote", 2},
        BadCase{"quote_in_unquoted", "a,b\nx\"y,2\n", "quote inside the unquoted field a", 2},
        BadCase{"ragged_more", "a,b\n1,2\n1,2,3\n", "ragged row: 3 fields where the header has 2", 3},
        BadCase{"ragged_fewer", "a,b\r\n1\r\n", "ragged row: 1 fields where the header has 2", 2},
        BadCase{"ragged_after_multiline", "a,b\n\"x\ny\",2\n3\n", "ragged row", 4},
        BadCase{"lone_cr_ends_a_line", "a,b\n1\r2,3\n", "ragged row: 1 fields where the header has 2", 2},
        BadCase{"ragged_in_cr_file", "a,b\r1,2\r\"x\ry\",2\r3\r", "ragged row", 5},
        BadCase{"unnamed_field_by_number", "a,\n1,\"x\"y\n", "text after the closing quote of field 2", 2},
        BadCase{"nul_byte", std::string("a\nx\0y\n", 6), "NUL byte", 2},
        BadCase{"lone_continuation", "a\nok\nbad\x80\n", "invalid UTF-8 (a sequence starting with the byte 0x80)", 3},
        BadCase{"overlong_two_byte", "a\n\xC0\xAF\n", "invalid UTF-8", 2},
        BadCase{"overlong_c1", "a\n\xC1\xBF\n", "invalid UTF-8", 2},
        BadCase{"overlong_three_byte", "a\n\xE0\x80\xAF\n", "invalid UTF-8", 2},
        BadCase{"overlong_four_byte", "a\n\xF0\x8F\xBF\xBF\n", "invalid UTF-8", 2},
        BadCase{"surrogate", "a\n\xED\xA0\x80\n", "invalid UTF-8 (a sequence starting with the byte 0xED)", 2},
        BadCase{"beyond_max", "a\n\xF4\x90\x80\x80\n", "invalid UTF-8", 2},
        BadCase{"byte_f5", "a\n\xF5\x80\x80\x80\n", "invalid UTF-8", 2},
        BadCase{"cut_by_end", "a\n\xE2\x82", "invalid UTF-8", 2},
        BadCase{"cut_by_comma", "a,b\n\xE2\x82,x\n", "invalid UTF-8", 2},
        BadCase{"bad_in_header", "n\xFFme\n", "invalid UTF-8", 1},
        BadCase{"bad_in_quoted_line", "a\n\"x\ny\xFF\"\n", "invalid UTF-8", 3},
        BadCase{"latin1_text", "Name,City\nZo\xEB,x\n", "in field Name: the file is not in UTF-8", 2},
        BadCase{"latin1_hint", "a\nZo\xEB\n", "--encoding windows-1252", 2},
        // Limits, checked as the header is read; the message quotes only an excerpt.
        BadCase{"too_many_fields", std::string(20000, ',') + "\n", "more than 1000 fields", 1},
        BadCase{"field_too_long", "a\n" + std::string(70000, 'x') + "\n", "(\"" + std::string(40, 'x') + "\"...)", 2},
        BadCase{"escaped_field_too_long", "a,b\n1,\"\"\"" + std::string(70000, 'x') + "\"\n", "field b holds 70001 bytes", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvReader, CountsCharactersAndRecordLines) {
  const Read read = readAll(
      "a,b\n"
      "Zo\xC3\xAB,\"x\"\"\xC3\xA9\"\n"  // Zoë, x"é
      "\"two\nlines\",\xF0\x9F\x98\x80\xE6\x97\xA5\n"
      "3,4\n");
  ASSERT_EQ(read.rows.size(), 3u);
  EXPECT_EQ(read.chars[0], (std::vector<int>{3, 3}));
  EXPECT_EQ(read.chars[1], (std::vector<int>{9, 2}));
  EXPECT_EQ(read.lines, (std::vector<long long>{2, 3, 5}));
}

TEST(CsvReader, CountsTheLinesOfCrFiles) {
  const Read read = readAll("a,b\r1,2\r\"x\ry\",2\r\r3,4\r");
  EXPECT_EQ(read.lines, (std::vector<long long>{2, 3, 6}));
}

std::string readError(std::string_view input) {
  try {
    readAll(input);
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

TEST(CsvReader, AFileNotInUtf8IsToldHowItsWordReadsInTheEncodingsThatFit) {
  // Mac Roman: 0x8E is "é"; windows-1252 would make it "Ž".
  EXPECT_NE(readError("Name,City\rJos\x8E Ortega,Allston\r")
                .find("line 2: invalid UTF-8 (a sequence starting with the byte 0x8E) in field Name: the file is not "
                      "in UTF-8. Name its encoding: --encoding macintosh reads \"Jos\xC3\xA9\", --encoding "
                      "windows-1252 reads \"Jos\xC5\xBD\""),
            std::string::npos)
      << readError("Name,City\rJos\x8E Ortega,Allston\r");
  // Windows-1252: 0xE9 is "é"; Mac Roman would make it "È". The likelier comes first.
  const std::string windows = readError("Name,City\nRen\xE9\x65 C\xF4t\xE9,Allston\n");
  EXPECT_NE(windows.find("--encoding windows-1252 reads \"Ren\xC3\xA9\x65\", --encoding macintosh reads "
                         "\"Ren\xC3\x88\x65\""),
            std::string::npos)
      << windows;
  // 0x8D (Mac Roman "ç") is no character of windows-1252: only macintosh fits.
  const std::string mac = readError("Name\nFran\x8Dois Lef\x8Fvre\n");
  EXPECT_NE(mac.find("--encoding macintosh reads \"Fran\xC3\xA7ois\""), std::string::npos) << mac;
  EXPECT_EQ(mac.find("windows-1252 reads"), std::string::npos) << mac;
}

TEST(CsvReader, UnmarkedUtf16IsToldByItsNuls) {
  const std::string le = readError(std::string("N\0a\0m\0e\0\n\0A\0n\0n\0\n\0", 18));
  EXPECT_NE(le.find("--encoding utf-16le"), std::string::npos) << le;
  const std::string be = readError(std::string("\0N\0a\0m\0e\0\n\0A\0n\0n\0\n", 18));
  EXPECT_NE(be.find("--encoding utf-16be"), std::string::npos) << be;
}

TEST(CsvDelimiter, IsTheOneThatSplitsTheHeaderMost) {
  const struct {
    std::string data;
    char delimiter;
  } cases[] = {
      {"Name,Address,City\n1;2;3;4;5\n", ','},  // only the header line counts
      {"Name;Address;City;State;Zip\n", ';'},
      {"\xEF\xBB\xBFName\tAddress\tZip\r\n", '\t'},
      {"\"Last, First\";\"Street, No\";Zip\n", ';'},  // quoted commas do not count
      {"\"a\"\"b;c\",d\n", ','},                 // nor a quoted "" and semicolon
      {"Name,Zip;Plus4\n", ','},                    // a tie goes to the comma
      {"Name;Address;Zip\rAnn, Lee;1, Main St;02134\rBob, Ray;2, Elm St;02134\r", ';'},  // a CR ends the header
      {"Zip\n", ','},
      {"", ','},
  };
  for (const auto& c : cases) EXPECT_EQ(detectDelimiter(c.data), c.delimiter) << c.data;
}

TEST(CsvDelimiter, NamedByTheUser) {
  EXPECT_EQ(parseDelimiter("tab"), '\t');
  EXPECT_EQ(parseDelimiter("\\t"), '\t');
  EXPECT_EQ(parseDelimiter(";"), ';');
  EXPECT_EQ(parseDelimiter("|"), '|');
  for (const char* bad : {"", ";;", "\"", "\n", "\xC3\xA9"}) EXPECT_THROW(parseDelimiter(bad), Error) << bad;
  EXPECT_EQ(delimiterName(';'), "semicolon");
  EXPECT_EQ(delimiterName('|'), "'|'");
}

}  // namespace
}  // namespace dbhost::io
