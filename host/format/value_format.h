// Formatting of values by format specifications.
//
// Specifications:
//   "W.3,ET"                   three decimals, '.', no grouping or currency
//                              sign, whatever the regional settings: the text
//                              reads as a numeric constant in a query
//   "W.W,ENWDWLW"              a number in the regional number format
//   "W.$,E$WNWDWLWPW,S+W-W"    an amount in the regional currency format
//   "D...O(pattern)"           a date by a pattern (%W weekday, %M month,
//                              %D day without leading zero, %Y four-digit year)
// A blank value formats as "". An unknown specification throws dbhost::Error.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dbhost/value.h"
#include "format/number_format.h"

namespace dbhost::format {

// The user's regional settings for numbers and money, read from the locale
// (LC_ALL, LC_NUMERIC / LC_MONETARY, LANG). Where the locale sets nothing (the
// C or POSIX locale) the US settings apply.
class RegionalSettings {
 public:
  static RegionalSettings fromEnvironment();
  static RegionalSettings forLocale(std::string_view icuLocaleName);  // "en_US", "de_DE"
  const std::string& numericLocale() const { return numeric_; }
  const std::string& monetaryLocale() const { return monetary_; }
  // The number formatters made for these settings, shared by every copy.
  NumberFormatters& formatters() const { return *formatters_; }

 private:
  std::string numeric_ = "en_US";
  std::string monetary_ = "en_US";
  std::shared_ptr<NumberFormatters> formatters_ = std::make_shared<NumberFormatters>();
};

// Formats `value` by `spec`. Throws dbhost::Error on an unknown spec or a
// value the format cannot take (a text under a number format).
std::string formatValue(std::string_view spec, const Value& value, const RegionalSettings& settings);

// Throws dbhost::Error naming `spec` unless formatValue knows it; lets a
// caller check a specification before it has a value to format.
void checkSpec(std::string_view spec);

}  // namespace dbhost::format
