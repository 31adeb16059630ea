#include "store/server/server_values.h"

#include <gtest/gtest.h>

#include "dbhost/error.h"
#include "store/table_format.h"

namespace dbhost::store::server {
namespace {

TEST(CopyText, EscapesWhatWouldEndAValueOrARow) {
  std::string row;
  appendCopyValue(row, std::string("a\tb\\c\nd\re"));
  row += '\t';
  appendCopyValue(row, std::nullopt);
  row += '\t';
  appendCopyValue(row, std::string("\\N"));
  row += '\t';
  appendCopyValue(row, std::string(""));
  EXPECT_EQ(row, "a\\tb\\\\c\\nd\\re\t\\N\t\\\\N\t");

  const auto cells = splitCopyRow(row);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0], std::optional<std::string>("a\tb\\c\nd\re"));
  EXPECT_EQ(cells[1], std::nullopt);
  EXPECT_EQ(cells[2], std::optional<std::string>("\\N"));
  EXPECT_EQ(cells[3], std::optional<std::string>(""));
}

TEST(CopyText, ReadsTheServersOtherEscapes) {
  const auto cells = splitCopyRow("\\101\\x42\\b\\f\\v\\q");
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(*cells[0], "AB\b\f\vq");
  EXPECT_THROW(splitCopyRow("ends\\"), Error);
  EXPECT_THROW(splitCopyRow("\\xg"), Error);
}

TEST(ServerText, WritesEachTypeInTheServersForm) {
  struct Case {
    Field field;
    Value value;
    std::optional<std::string> text;
  } cases[] = {
      {{"A", FieldType::alpha(3)}, std::string("abcd"), "abc"},
      {{"A", FieldType::alpha(3)}, std::string(""), std::nullopt},
      {{"N", FieldType::number()}, 0.1, "0.1"},
      {{"N", FieldType::number()}, -1e300, "-1e+300"},
      {{"M", FieldType::money()}, Money{-9'000'000'000'000'000'000}, "-9000000000000000000"},
      {{"M", FieldType::money()}, std::string("12.34567"), "123457"},
      {{"I", FieldType::parse("I")}, std::int64_t{-42}, "-42"},
      {{"D", FieldType::parse("D")}, Date::fromYmd(2027, 1, 4), "2027-01-04"},
      {{"D", FieldType::parse("D")}, Date::fromYmd(0, 3, 1), "0001-03-01 BC"},
      {{"L", FieldType::parse("L")}, true, "t"},
      {{"L", FieldType::parse("L")}, Value{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serverText(c.value, c.field), c.text) << c.field.type.notation() << " " << displayText(c.value);
    if (c.text) {
      EXPECT_EQ(valueFromServer(*c.text, c.field), storedValue(c.value, c.field)) << *c.text;
    }
  }
  EXPECT_THROW(serverText(std::string("a\0b", 3), {"A", FieldType::alpha(5)}), Error);
  EXPECT_THROW(valueFromServer("abcd", {"A", FieldType::alpha(3)}), BrokenValue);
  EXPECT_THROW(valueFromServer("1.5", {"I", FieldType::parse("I")}), BrokenValue);
}

}  // namespace
}  // namespace dbhost::store::server
