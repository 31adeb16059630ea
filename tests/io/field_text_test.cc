// Field texts: what an imported text reads as, and that exported texts read
// back as the same value.
#include "io/field_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace dbhost::io {
namespace {

struct ParseCase {
  const char* text;
  const char* type;
  std::optional<Value> expected;  // nothing: not a value of the type
};

std::string shown(const std::optional<Value>& v) { return v ? "\"" + displayText(*v) + "\"" : "(not a value)"; }

TEST(FieldText, ParsesTextsOfEachType) {
  const ParseCase cases[] = {
      {"01234", "A5", Value{std::string("01234")}},
      {"", "A5", Value{}},
      {" ", "A5", Value{std::string(" ")}},  // alpha keeps its spaces
      {"12.5", "N", Value{12.5}},
      {" -3 ", "N", Value{-3.0}},
      {"+1e-7", "N", Value{1e-7}},
      {"", "N", Value{}},
      {"  ", "N", Value{}},
      {"12a", "N", std::nullopt},
      {"abc", "N", std::nullopt},
      {"inf", "N", std::nullopt},
      {"nan", "N", std::nullopt},
      {"357.86", "$", Value{Money{3578600}}},
      {"-0.5", "$", Value{Money{-5000}}},
      {"12", "$", Value{Money{120000}}},
      {".29", "$", Value{Money{2900}}},
      {"0.28755", "$", Value{Money{2876}}},  // half away from zero
      {"-0.28755", "$", Value{Money{-2876}}},
      {"1.2.3", "$", std::nullopt},
      {"$5", "$", std::nullopt},
      {"-", "$", std::nullopt},
      {"999999999999999999", "$", std::nullopt},  // beyond the exact range
      {"42", "I", Value{std::int64_t{42}}},
      {"-7", "I", Value{std::int64_t{-7}}},
      {"4.5", "I", std::nullopt},
      {"99999999999999999999", "I", std::nullopt},
      {"2024-02-29", "D", Value{Date::fromYmd(2024, 2, 29)}},
      {"3/7/2025", "D", Value{Date::fromYmd(2025, 3, 7)}},
      {"2023-02-29", "D", std::nullopt},
      {"2024-13-01", "D", std::nullopt},
      {"2024-1-01", "D", std::nullopt},
      {"yesterday", "D", std::nullopt},
      {"True", "L", Value{true}},
      {"n", "L", Value{false}},
      {"0", "L", Value{false}},
      {"maybe", "L", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parseFieldText(c.text, FieldType::parse(c.type));
    EXPECT_EQ(got, c.expected) << "\"" << c.text << "\" as " << c.type << ": got " << shown(got);
  }
}

TEST(FieldText, WritesValues) {
  const std::pair<Value, const char*> cases[] = {
      {Value{}, ""},
      {Value{std::string("01234")}, "01234"},
      {Value{42.0}, "42"},
      {Value{-3.0}, "-3"},
      {Value{12.5}, "12.5"},
      {Value{0.1}, "0.1"},
      {Value{Money{3578600}}, "357.86"},
      {Value{Money{125000}}, "12.50"},
      {Value{Money{2900}}, "0.29"},
      {Value{Money{2875}}, "0.2875"},
      {Value{Money{-5000}}, "-0.50"},
      {Value{Money{std::numeric_limits<std::int64_t>::min()}}, "-922337203685477.5808"},
      {Value{std::int64_t{-7}}, "-7"},
      {Value{Date::fromYmd(2025, 3, 7)}, "2025-03-07"},
      {Value{true}, "True"},
      {Value{false}, "False"},
  };
  for (const auto& [value, expected] : cases) {
    std::string out;
    appendFieldText(out, value);
    EXPECT_EQ(out, expected);
  }
}

TEST(FieldText, NumbersReadBackExactly) {
  for (double d : {0.1, 1.0 / 3, 2.0 / 3 * 1e300, 5e-324, 123456789012345678.0, -0.000123}) {
    std::string out;
    appendFieldText(out, Value{d});
    EXPECT_EQ(parseFieldText(out, FieldType::number()), Value{d}) << out;
  }
}

}  // namespace
}  // namespace dbhost::io
