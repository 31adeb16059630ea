// Regional settings from the process environment, in the order the C library
// itself consults it: LC_ALL over the category variable over LANG. A locale
// that ICU has no data for gives the US settings, as the C locale does.
#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "format/value_format.h"

namespace dbhost::format {

namespace {

// The ICU name of a POSIX locale name: "de_DE.UTF-8@euro" -> "de_DE". The C
// and POSIX locales (and an unset or empty variable) carry no regional
// settings of their own, so the US settings stand in for them.
std::string icuNameOf(std::string_view posix) {
  const auto cut = posix.find_first_of(".@");
  if (cut != std::string_view::npos) posix = posix.substr(0, cut);
  if (posix.empty() || posix == "C" || posix == "POSIX") return "en_US";
  return std::string(posix);
}

// True when ICU has regional data for `name`: its language (perhaps
// without the region), and for money, the currency of its region. A name
// such as "xx_YY" falls back to ICU's root data, which has no currency.
bool icuKnows(const std::string& name, bool money) {
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* bundle = ures_open(nullptr, name.c_str(), &status);
  const bool known = U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING;
  if (bundle != nullptr) ures_close(bundle);
  if (!known || !money) return known;
  char region[ULOC_COUNTRY_CAPACITY] = {};
  status = U_ZERO_ERROR;
  uloc_getCountry(name.c_str(), region, sizeof region, &status);
  if (region[0] == '\0') return true;  // the language's likely region has the currency
  UChar code[4] = {};
  status = U_ZERO_ERROR;
  ucurr_forLocale(name.c_str(), code, 4, &status);
  return U_SUCCESS(status) && code[0] != 0;
}

// The ICU name for a category, US where ICU does not know the locale.
std::string regionalName(std::string_view posix, bool money) {
  std::string name = icuNameOf(posix);
  return icuKnows(name, money) ? name : std::string("en_US");
}

// The first of LC_ALL, `category`, LANG that is set and not empty.
std::string_view localeFor(const char* category) {
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

RegionalSettings RegionalSettings::fromEnvironment() {
  RegionalSettings settings;
  settings.numeric_ = regionalName(localeFor("LC_NUMERIC"), false);
  settings.monetary_ = regionalName(localeFor("LC_MONETARY"), true);
  return settings;
}

RegionalSettings RegionalSettings::forLocale(std::string_view icuLocaleName) {
  RegionalSettings settings;
  settings.numeric_ = regionalName(icuLocaleName, false);
  settings.monetary_ = regionalName(icuLocaleName, true);
  return settings;
}

}  // namespace dbhost::format
