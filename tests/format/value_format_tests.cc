#include "format/value_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dbhost/error.h"
#include "format/number_format.h"

namespace dbhost::format {
namespace {

constexpr const char* kConstant = "W.3,ET";
constexpr const char* kNumber = "W.W,ENWDWLW";
constexpr const char* kCurrency = "W.$,E$WNWDWLWPW,S+W-W";
constexpr const char* kLongDate = "DW2M4D1Y3O(%W, %M %D, %Y)";

struct Case {
  const char* locale;
  const char* spec;
  Value value;
  std::string expected;
};

class FormatCases : public ::testing::TestWithParam<Case> {};

TEST_P(FormatCases, Formats) {
  const Case& c = GetParam();
  EXPECT_EQ(formatValue(c.spec, c.value, RegionalSettings::forLocale(c.locale)), c.expected)
      << c.locale << " " << c.spec << " " << displayText(c.value);
}

const std::vector<Case> kCases = {
    // The numeric constant: the same under every locale.
    {"en_US", kConstant, 0.27, "0.270"},
    {"de_DE", kConstant, 0.27, "0.270"},
    {"en_US", kConstant, 1234.5, "1234.500"},
    {"en_US", kConstant, std::int64_t{12}, "12.000"},
    {"en_US", kConstant, 0.0005, "0.001"},  // halves round up
    {"en_US", kConstant, 0.2865, "0.287"},  // decided on the decimal, not the binary, value
    {"en_US", kConstant, -0.0, "0.000"},
    {"en_US", kConstant, -1.5, "-1.500"},
    {"en_US", kConstant, Money{2900}, "0.290"},
    {"en_US", kConstant, Money{12345}, "1.235"},
    {"en_US", kConstant, Money{std::numeric_limits<std::int64_t>::max()}, "922337203685477.581"},
    {"en_US", kConstant, Value{}, ""},
    // A text that is a decimal numeral reads as its number (a rate kept in
    // an alpha field).
    {"en_US", kConstant, std::string("0.290"), "0.290"},
    {"en_US", kConstant, std::string(" 12 "), "12.000"},
    {"en_US", kCurrency, std::string("-1.5"), "-$1.50"},
    // The regional number format.
    {"en_US", kNumber, 12.0, "12.00"},
    {"en_US", kNumber, 1234.5, "1,234.50"},
    {"en_US", kNumber, std::int64_t{1234567}, "1,234,567.00"},
    {"en_US", kNumber, 0.5, "0.50"},
    {"en_US", kNumber, -3.0, "-3.00"},
    {"de_DE", kNumber, 12.0, "12,00"},
    {"de_DE", kNumber, 1234.5, "1.234,50"},
    {"en_US", kNumber, Value{}, ""},
    // The regional currency format, exact from the money's units.
    {"en_US", kCurrency, Money{12345600}, "$1,234.56"},
    {"en_US", kCurrency, Money{-12345600}, "-$1,234.56"},
    {"en_US", kCurrency, Money{50}, "$0.01"},  // 0.005 rounds up
    {"en_US", kCurrency, Money{49}, "$0.00"},
    {"en_US", kCurrency, Money{90071992547409930}, "$9,007,199,254,740.99"},  // beyond a double's exact range
    {"en_US", kCurrency, 29.0, "$29.00"},
    {"de_DE", kCurrency, Money{12345600}, "1.234,56\u00a0\u20ac"},
    {"en_US", kCurrency, Value{}, ""},
    // Dates.
    {"en_US", kLongDate, Date::fromYmd(1994, 1, 3), "Monday, January 3, 1994"},
    {"en_US", kLongDate, Date::fromYmd(2024, 2, 29), "Thursday, February 29, 2024"},
    {"de_DE", kLongDate, Date::fromYmd(1999, 12, 31), "Friday, December 31, 1999"},
    {"en_US", "DW1M2D2Y1O(%W %D.%M.%Y 100%%)", Date::fromYmd(2005, 3, 7), "Mon 07.03.05 100%"},
    {"en_US", "DM3O(%M)", Date::fromYmd(2005, 9, 7), "Sep"},
    {"en_US", kLongDate, Value{}, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, FormatCases, ::testing::ValuesIn(kCases));

// The formatters are made once per style and locale and kept: one set of
// them, used for every case in turn and twice over, gives what fresh ones
// give, whatever was formatted before.
TEST(FormatCache, KeptFormattersGiveWhatFreshOnesGive) {
  NumberFormatters kept;
  const std::pair<NumberStyle, const char*> styles[] = {
      {NumberStyle::Constant, kConstant}, {NumberStyle::Regional, kNumber}, {NumberStyle::Currency, kCurrency}};
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : kCases) {
      if (isBlank(c.value) || std::get_if<Date>(&c.value) || std::get_if<std::string>(&c.value)) continue;
      for (const auto& [style, spec] : styles) {
        if (std::string_view(spec) != c.spec) continue;
        EXPECT_EQ(kept.format(style, c.value, c.locale, spec), formatNumber(style, c.value, c.locale, spec))
            << c.locale << " " << spec << " " << displayText(c.value);
        EXPECT_EQ(kept.format(style, c.value, c.locale, spec), c.expected);
      }
    }
  }
}

TEST(FormatErrors, NameTheSpecification) {
  const auto us = RegionalSettings::forLocale("en_US");
  struct Bad {
    const char* spec;
    Value value;
  };
  const std::vector<Bad> bad = {
      {"W.2,ET", 1.0},                          // unknown specification
      {"", 1.0},                                // empty
      {kNumber, std::string("12 units")},       // text under a number format
      {kConstant, std::string("1e3")},          // no exponents in a numeral
      {kConstant, std::string("1,5")},          // nor a comma
      {kCurrency, true},                        // logical
      {kConstant, Date::fromYmd(2000, 1, 1)},   // a date is not a number
      {kLongDate, 3.0},                         // a number is not a date
      {"DX2O(%X)", Date::fromYmd(2000, 1, 1)},  // unknown date element
      {"DW2O(%Q)", Date::fromYmd(2000, 1, 1)},  // unknown pattern element
      {"DW9O(%W)", Date::fromYmd(2000, 1, 1)},  // unknown code
      {"DW2O(%W", Date::fromYmd(2000, 1, 1)},   // unclosed pattern
      {kConstant, std::numeric_limits<double>::infinity()},
  };
  for (const Bad& b : bad) {
    try {
      formatValue(b.spec, b.value, us);
      ADD_FAILURE() << "no error for \"" << b.spec << "\"";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + b.spec + "\""), std::string::npos) << e.what();
    }
  }
}

TEST(FormatErrors, TextThatIsNoNumberSaysHowToImportNumbers) {
  try {
    formatValue(kConstant, std::string("cheap"), RegionalSettings::forLocale("en_US"));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("\"cheap\" is text, not a number"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("--type FIELD=N"), std::string::npos) << e.what();
  }
}

TEST(FormatErrors, CheckSpecAcceptsOnlyKnownSpecifications) {
  EXPECT_NO_THROW(checkSpec(kConstant));
  EXPECT_NO_THROW(checkSpec(kNumber));
  EXPECT_NO_THROW(checkSpec(kCurrency));
  EXPECT_NO_THROW(checkSpec(kLongDate));
  EXPECT_THROW(checkSpec("W.W,E"), Error);
  EXPECT_THROW(checkSpec("DW2O(%Z)"), Error);
}

}  // namespace
}  // namespace dbhost::format
