// Regional settings from the process environment, in the order the C library
// itself consults it: LC_ALL over the category variable over LANG.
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
  settings.numeric_ = icuNameOf(localeFor("LC_NUMERIC"));
  settings.monetary_ = icuNameOf(localeFor("LC_MONETARY"));
  return settings;
}

RegionalSettings RegionalSettings::forLocale(std::string_view icuLocaleName) {
  RegionalSettings settings;
  settings.numeric_ = icuNameOf(icuLocaleName);
  settings.monetary_ = settings.numeric_;
  return settings;
}

}  // namespace dbhost::format
