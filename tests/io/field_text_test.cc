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
