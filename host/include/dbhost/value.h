// Values of table fields.
//
// A Value is blank (std::monostate) or holds the C++ form of one field type:
//   alpha   -> std::string (UTF-8)
//   number  -> double
//   money   -> Money, an exact amount in ten-thousandths of a currency unit
//   integer -> std::int64_t
//   date    -> Date, days since 1970-01-01
//   logical -> bool
// Blank is distinct from an empty text only in name: an empty alpha value is
// stored as blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dbhost {

struct Money {
  static constexpr std::int64_t kScale = 10000;  // ten-thousandths of a unit
  // The most ten-thousandths an amount holds, either sign: 900 trillion
  // units, a round bound below the 64-bit range, so that an amount made from
  // a double never overflows. The store keeps no amount past it, and a query
  // makes none.
  static constexpr std::int64_t kMostUnits = 900'000'000'000'000 * kScale;
  std::int64_t units = 0;

  static Money fromDouble(double amount);  // rounds to the nearest ten-thousandth
  double toDouble() const { return static_cast<double>(units) / kScale; }
  friend bool operator==(Money a, Money b) { return a.units == b.units; }
  friend auto operator<=>(Money a, Money b) { return a.units <=> b.units; }
};

struct Date {
  std::int32_t days = 0;  // days since 1970-01-01 (proleptic Gregorian)

  static Date fromYmd(int year, unsigned month, unsigned day);
  void toYmd(int& year, unsigned& month, unsigned& day) const;
  friend bool operator==(Date a, Date b) { return a.days == b.days; }
  friend auto operator<=>(Date a, Date b) { return a.days <=> b.days; }
};

using Value = std::variant<std::monostate, std::string, double, Money, std::int64_t, Date, bool>;

inline bool isBlank(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// The number a value holds: a number, an amount of money or an integer as a
// double, or a text that is a plain decimal numeral ("0.290", "12", "-3.5",
// blanks around it allowed), as that number. Nothing for blank, any other
// text, a date or a logical.
std::optional<double> numberIn(const Value& v);

// numberIn(v), for a value that must be a number. Throws dbhost::Error
// "<what> is blank, not a number" or "<what> is "<text>", not a number".
double asNumber(const Value& v, std::string_view what);

// A short text of the value for messages and plain displays: blank is "",
// money has its four decimals trimmed to at least two, dates are YYYY-MM-DD.
std::string displayText(const Value& v);

}  // namespace dbhost
