// formatValue: picks the formatter that a specification names.
#include "format/value_format.h"

#include "dbhost/error.h"
#include "format/date_format.h"
#include "format/number_format.h"

namespace dbhost::format {

namespace {

constexpr std::string_view kConstant = "W.3,ET";
constexpr std::string_view kRegionalNumber = "W.W,ENWDWLW";
constexpr std::string_view kRegionalCurrency = "W.$,E$WNWDWLWPW,S+W-W";

}  // namespace

void checkSpec(std::string_view spec) {
  if (isDateSpec(spec)) return checkDateSpec(spec);
  if (spec != kConstant && spec != kRegionalNumber && spec != kRegionalCurrency)
    throw Error("format \"" + std::string(spec) + "\": unknown format specification");
}

std::string formatValue(std::string_view spec, const Value& value, const RegionalSettings& settings) {
  checkSpec(spec);
  if (isDateSpec(spec)) {
    if (isBlank(value)) return {};
    const auto* date = std::get_if<Date>(&value);
    if (date == nullptr) throw Error("format \"" + std::string(spec) + "\": the value \"" + displayText(value) + "\" is not a date");
    return formatDate(spec, *date);
  }
  if (isBlank(value)) return {};
  // A text that is a decimal numeral ("0.290", kept in an alpha field) is
  // formatted as its number; any other text is not a number.
  Value number = value;
  if (const auto* text = std::get_if<std::string>(&value)) {
    const auto read = numberIn(value);
    if (!read) {
      throw Error("format \"" + std::string(spec) + "\": the value \"" + *text +
                  "\" is text, not a number: give a number, or import the field that holds it as numbers "
                  "(dbhost import ... --type FIELD=N)");
    }
    number = *read;
  }
  NumberFormatters& formatters = settings.formatters();
  if (spec == kConstant) return formatters.format(NumberStyle::Constant, number, {}, spec);
  if (spec == kRegionalNumber) return formatters.format(NumberStyle::Regional, number, settings.numericLocale(), spec);
  return formatters.format(NumberStyle::Currency, number, settings.monetaryLocale(), spec);
}

}  // namespace dbhost::format
