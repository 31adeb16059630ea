#include "format/number_format.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/ucurr.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "dbhost/error.h"

namespace dbhost::format {

namespace nf = icu::number;

namespace {

// Decimal places of the regional number format. ICU's locale data has no
// "number of digits" setting for plain numbers; two is the regional
// default everywhere, and what the report's counts are shown with.
constexpr int kRegionalDecimals = 2;

[[noreturn]] void fail(std::string_view spec, const std::string& why) {
  throw Error("format \"" + std::string(spec) + "\": " + why);
}

icu::Locale localeNamed(const std::string& name, std::string_view spec) {
  icu::Locale locale(name.c_str());
  if (locale.isBogus()) fail(spec, "unknown locale \"" + name + "\"");
  return locale;
}

// The ISO code of the currency of `locale` ("USD", "EUR"); a language
// without a region ("de") takes its likely region's currency.
icu::CurrencyUnit currencyOf(icu::Locale locale, std::string_view spec) {
  UErrorCode status = U_ZERO_ERROR;
  UChar code[4] = {};
  ucurr_forLocale(locale.getName(), code, 4, &status);
  if (U_FAILURE(status) || code[0] == 0) {
    status = U_ZERO_ERROR;
    locale.addLikelySubtags(status);
    status = U_ZERO_ERROR;
    ucurr_forLocale(locale.getName(), code, 4, &status);
  }
  if (U_FAILURE(status) || code[0] == 0) fail(spec, std::string("no currency for locale ") + locale.getName());
  icu::CurrencyUnit currency(code, status);
  if (U_FAILURE(status)) fail(spec, std::string("no currency for locale ") + locale.getName());
  return currency;
}

nf::LocalizedNumberFormatter formatterFor(NumberStyle style, const std::string& locale, std::string_view spec) {
  const auto common = nf::NumberFormatter::with().roundingMode(UNUM_ROUND_HALFUP).sign(UNUM_SIGN_NEGATIVE);
  switch (style) {
    case NumberStyle::Constant:
      return common.grouping(UNUM_GROUPING_OFF).precision(nf::Precision::fixedFraction(3)).locale(icu::Locale::getRoot());
    case NumberStyle::Regional:
      return common.precision(nf::Precision::fixedFraction(kRegionalDecimals)).locale(localeNamed(locale, spec));
    case NumberStyle::Currency: {
      const icu::Locale loc = localeNamed(locale, spec);
      return common.unit(currencyOf(loc, spec)).locale(loc);
    }
  }
  fail(spec, "unknown number style");
}

}  // namespace

std::string moneyDecimal(Money amount) {
  const std::int64_t units = amount.units;
  // Work in unsigned magnitude so that the most negative amount is exact too.
  const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  const std::uint64_t scale = static_cast<std::uint64_t>(Money::kScale);
  std::string fraction = std::to_string(magnitude % scale);
  fraction.insert(0, 4 - fraction.size(), '0');
  return (units < 0 ? "-" : "") + std::to_string(magnitude / scale) + "." + fraction;
}

namespace {

std::string formatWith(const nf::LocalizedNumberFormatter& formatter, const Value& value, std::string_view spec) {
  UErrorCode status = U_ZERO_ERROR;
  nf::FormattedNumber formatted;
  if (const auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) fail(spec, "the number is not finite");
    formatted = formatter.formatDouble(*d, status);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    formatted = formatter.formatInt(*i, status);
  } else if (const auto* m = std::get_if<Money>(&value)) {
    const std::string decimal = moneyDecimal(*m);
    formatted = formatter.formatDecimal(icu::StringPiece(decimal.data(), static_cast<int32_t>(decimal.size())), status);
  } else {
    fail(spec, "the value \"" + displayText(value) + "\" is not a number");
  }
  std::string text;
  formatted.toString(status).toUTF8String(text);
  if (U_FAILURE(status)) fail(spec, std::string("ICU: ") + u_errorName(status));
  return text;
}

}  // namespace

std::string formatNumber(NumberStyle style, const Value& value, const std::string& locale, std::string_view spec) {
  return formatWith(formatterFor(style, locale, spec), value, spec);
}

struct NumberFormatters::Made {
  nf::LocalizedNumberFormatter formatter;
};

NumberFormatters::NumberFormatters() = default;
NumberFormatters::~NumberFormatters() = default;

std::string NumberFormatters::format(NumberStyle style, const Value& value, const std::string& locale,
                                     std::string_view spec) {
  const nf::LocalizedNumberFormatter* formatter = nullptr;
  {
    MutexLock lock(mutex_);
    // The constant style ignores the locale: one formatter serves all.
    auto key = std::make_pair(style, style == NumberStyle::Constant ? std::string() : locale);
    auto it = made_.find(key);
    if (it == made_.end()) {
      it = made_.emplace(std::move(key), std::make_unique<Made>(Made{formatterFor(style, locale, spec)})).first;
    }
    formatter = &it->second->formatter;
  }
  // A made formatter is never changed or removed; ICU's formatting is
  // thread-safe on it.
  return formatWith(*formatter, value, spec);
}

}  // namespace dbhost::format
