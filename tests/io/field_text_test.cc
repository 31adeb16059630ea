// Field texts: what an imported text reads as, and that exported texts read
// back as the same value.
#include "io/field_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace dbhost::io {
namespace {

std::string textOf(const Value& value) {
  std::string out;
  appendFieldText(out, value);
  return out;
}

struct ParseCase {
  const char* text;
  const char* type;
  // The value read, as written back by appendFieldText; kBlank for a blank
  // value, nullptr when the text is not a value of the type.
  const char* expected;
};

constexpr const char* kBlank = "(blank)";

// The alternative of Value that holds a field type's values.
size_t alternativeOf(const FieldType& type) {
  switch (type.kind) {
    case TypeKind::Alpha: return 1;
    case TypeKind::Number: return 2;
    case TypeKind::Money: return 3;
    case TypeKind::Integer: return 4;
    case TypeKind::Date: return 5;
    case TypeKind::Logical: return 6;
  }
  return 0;
}

TEST(FieldText, ParsesTextsOfEachType) {
  const ParseCase cases[] = {
      {"01234", "A5", "01234"},
      {"", "A5", kBlank},
      {" ", "A5", " "},  // alpha keeps its spaces
      {"12.5", "N", "12.5"},
      {" -3 ", "N", "-3"},
      {"+1e-7", "N", "1e-07"},
      {"", "N", kBlank},
      {"  ", "N", kBlank},
      {"12a", "N", nullptr},
      {"abc", "N", nullptr},
      {"inf", "N", nullptr},
      {"nan", "N", nullptr},
      {"357.86", "$", "357.86"},
      {"-0.5", "$", "-0.50"},
      {"12", "$", "12.00"},
      {".29", "$", "0.29"},
      {"0.28755", "$", "0.2876"},  // half away from zero
      {"-0.28755", "$", "-0.2876"},
      {"0.28754", "$", "0.2875"},
      {"1.2.3", "$", nullptr},
      {"$5", "$", nullptr},
      {"-", "$", nullptr},
      {"999999999999999999", "$", nullptr},  // beyond the exact range
      {"42", "I", "42"},
      {"-7", "I", "-7"},
      {"4.5", "I", nullptr},
      {"99999999999999999999", "I", nullptr},
      {"2024-02-29", "D", "2024-02-29"},
      {"3/7/2025", "D", "2025-03-07"},
      {"2023-02-29", "D", nullptr},
      {"2024-13-01", "D", nullptr},
      {"2024-1-01", "D", nullptr},
      {"yesterday", "D", nullptr},
      {"True", "L", "True"},
      {"n", "L", "False"},
      {"0", "L", "False"},
      {"maybe", "L", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" as " + c.type);
    const FieldType type = FieldType::parse(c.type);
    const auto got = parseFieldText(c.text, type);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << textOf(*got);
    } else if (c.expected == kBlank) {
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(isBlank(*got));
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->index(), alternativeOf(type));
      EXPECT_EQ(textOf(*got), c.expected);
    }
  }
}

TEST(FieldText, SaysHowToWriteANumberWrittenAnotherWay) {
  const FieldType n = FieldType::number(), money = FieldType::money(), integer = FieldType::parse("I");
  const struct {
    const char* text;
    FieldType type;
    std::string advice;
  } cases[] = {
      {"0,290", n, ": write 0.290 (a point, not a comma, before the decimals)"},
      {"0,290", money, ": write 0.290 (a point, not a comma, before the decimals)"},
      {"-12,5", n, ": write -12.5 (a point, not a comma, before the decimals)"},
      {"1,234", n, ": write 1.234 if the comma marks the decimals, or 1234 if it separates thousands"},
      {"1.234,56", money, ": write 1234.56 (a point, not a comma, before the decimals; no thousands separators)"},
      {"1,234.56", n, ": write 1234.56 (no thousands separators)"},
      {"1,234,567", integer, ": write 1234567 (no thousands separators)"},
      {"1.234.567", n, ": write 1234567 (no thousands separators)"},
      {"1 234,50", n, ": write 1234.50 (a point, not a comma, before the decimals)"},
      {"$12.50", money, ": write 12.50 (no currency sign)"},
      {"$0,29", money, ": write 0.29 (a point, not a comma, before the decimals; no currency sign)"},
      {"-$5.00", money, ": write -5.00 (no currency sign)"},
      {"$-5.00", money, ": write -5.00 (no currency sign)"},
      {"12.50 \xE2\x82\xAC", money, ": write 12.50 (no currency sign)"},
      {"(12.50)", money, ": write -12.50 (no thousands separators)"},
      {"$1,250.00", money, ": write 1250.00 (no thousands separators; no currency sign)"},
      {"1,5", integer, ""},  // 1.5 is no whole number
      {"abc", n, ""},
      {"12,3,4", n, ""},
      {"0,290", FieldType::alpha(5), ""},
      {"3.4.2025", FieldType::parse("D"), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valueAdvice(c.text, c.type), c.advice) << c.text;
    // The advice never makes the text a value: a comma decimal is still refused.
    if (c.type.kind != TypeKind::Alpha) {
      EXPECT_FALSE(parseFieldText(c.text, c.type)) << c.text;
    }
  }
}

TEST(FieldText, WritesValues) {
  EXPECT_EQ(textOf(Value{}), "");
  EXPECT_EQ(textOf(Value{std::string("01234")}), "01234");
  EXPECT_EQ(textOf(Value{42.0}), "42");
  EXPECT_EQ(textOf(Value{-3.0}), "-3");
  EXPECT_EQ(textOf(Value{12.5}), "12.5");
  EXPECT_EQ(textOf(Value{0.1}), "0.1");
  // Plain decimals as a user types them, never an exponent for those.
  EXPECT_EQ(textOf(Value{200000.0}), "200000");
  EXPECT_EQ(textOf(Value{3e6}), "3000000");
  EXPECT_EQ(textOf(Value{-1e20}), "-100000000000000000000");
  EXPECT_EQ(textOf(Value{0.000001}), "0.000001");
  EXPECT_EQ(textOf(Value{-0.00012345}), "-0.00012345");
  EXPECT_EQ(textOf(Value{123456789012345678.0}), "123456789012345680");
  EXPECT_EQ(textOf(Value{0.0}), "0");
  EXPECT_EQ(textOf(Value{1e21}), "1e+21");
  EXPECT_EQ(textOf(Value{1e-7}), "1e-07");
  EXPECT_EQ(textOf(Value{Money{3578600}}), "357.86");
  EXPECT_EQ(textOf(Value{Money{125000}}), "12.50");
  EXPECT_EQ(textOf(Value{Money{2900}}), "0.29");
  EXPECT_EQ(textOf(Value{Money{2875}}), "0.2875");
  EXPECT_EQ(textOf(Value{Money{-5000}}), "-0.50");
  EXPECT_EQ(textOf(Value{Money{std::numeric_limits<std::int64_t>::min()}}), "-922337203685477.5808");
  EXPECT_EQ(textOf(Value{std::int64_t{-7}}), "-7");
  EXPECT_EQ(textOf(Value{Date::fromYmd(2025, 3, 7)}), "2025-03-07");
  EXPECT_EQ(textOf(Value{true}), "True");
  EXPECT_EQ(textOf(Value{false}), "False");
}

TEST(FieldText, NumbersReadBackExactly) {
  for (double d : {0.1, 1.0 / 3, 2.0 / 3 * 1e300, 5e-324, 123456789012345678.0, -0.000123, 1e20 / 3, 1e-6 / 7,
                   9007199254740993.0, 0.3 - 0.1}) {
    const std::string out = textOf(Value{d});
    EXPECT_EQ(parseFieldText(out, FieldType::number()), Value{d}) << out;
  }
}

}  // namespace
}  // namespace dbhost::io
