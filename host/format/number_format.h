// Numbers and money amounts as text, through ICU's number formatter.
//
// Three styles: a numeric constant (three decimals, '.', no grouping, the
// same under every locale), the regional number format of a locale, and the
// regional currency format of a locale. Money is formatted from its integer
// units through a decimal string, so no amount passes through a double.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/thread_annotations.h"
#include "dbhost/value.h"

namespace dbhost::format {

enum class NumberStyle {
  Constant,  // "1234.500": reads as a numeric constant in a query text
  Regional,  // "1,234.50" (en_US), "1.234,50" (de_DE)
  Currency,  // "$1,234.50" (en_US), "1.234,50 €" (de_DE)
};

// REQUIRES: `value` is not blank.
// Returns `value` (a number, integer or money) as text in `style` under the
// ICU locale `locale` (ignored for Constant). Throws dbhost::Error naming
// `spec` when the value is not numeric or not finite, or ICU fails.
std::string formatNumber(NumberStyle style, const Value& value, const std::string& locale, std::string_view spec);

// formatNumber with the ICU formatter of each style and locale made once:
// making one costs a hundred times more than formatting with it, and a
// report formats thousands of values. Safe to share between threads.
class NumberFormatters {
 public:
  NumberFormatters();
  ~NumberFormatters();
  NumberFormatters(const NumberFormatters&) = delete;
  NumberFormatters& operator=(const NumberFormatters&) = delete;

  // As formatNumber.
  std::string format(NumberStyle style, const Value& value, const std::string& locale, std::string_view spec);

 private:
  struct Made;  // an ICU formatter
  Mutex mutex_;
  std::map<std::pair<NumberStyle, std::string>, std::unique_ptr<Made>> made_ DBHOST_GUARDED_BY(mutex_);
};

// The exact decimal text of a money amount: Money{12345} -> "1.2345",
// Money{-5} -> "-0.0005".
std::string moneyDecimal(Money amount);

}  // namespace dbhost::format
