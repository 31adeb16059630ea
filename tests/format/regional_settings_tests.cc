/*
 * Checks which locales are chosen for numbers and for money from LC_ALL, LC_NUMERIC, LC_MONETARY
 * and LANG, and that the choice reaches formatted text. A guard object must be built before the
 * settings are read: it clears the four variables, sets those of the case and restores the old
 * state when it goes out of scope. The environment is shared by the whole process, so these tests
 * cannot run beside other threads that use it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "format/value_format.h"

namespace dbhost::format {
namespace {

// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironment {
 public:
  explicit LocaleEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_MONETARY", "LANG"}) {
      const char* old = getenv(name);
      // The text is copied because later changes to the environment may invalidate getenv's
      // pointer. nullopt keeps a variable that was unset apart from one set to "".
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
  }
  ~LocaleEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(RegionalSettings, FromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string numeric;
    std::string monetary;
  };
  // LC_ALL outranks the single category, which outranks LANG; an empty LC_ALL counts as unset.
  // With LC_ALL de_CH, LC_NUMERIC fr_FR and LANG en_GB, both results are de_CH. The two can also
  // part without a category variable: de_YY stays for numbers while money falls back to en_US.
  const Case cases[] = {
      {{}, "en_US", "en_US"},
      {{{"LANG", "C"}}, "en_US", "en_US"},
      {{{"LANG", "POSIX"}}, "en_US", "en_US"},
      {{{"LANG", "C.UTF-8"}}, "en_US", "en_US"},
      {{{"LANG", "de_DE.UTF-8"}}, "de_DE", "de_DE"},
      {{{"LANG", "de_DE@euro"}}, "de_DE", "de_DE"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}}, "de_DE", "en_US"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MONETARY", "fr_FR.UTF-8"}}, "en_US", "fr_FR"},
      {{{"LC_ALL", "de_CH.UTF-8"}, {"LC_NUMERIC", "fr_FR"}, {"LANG", "en_GB"}}, "de_CH", "de_CH"},
      {{{"LC_ALL", ""}, {"LANG", "en_GB.UTF-8"}}, "en_GB", "en_GB"},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "en_US", "en_US"},
      {{{"LC_ALL", "xx_YY.UTF-8"}}, "en_US", "en_US"},
      {{{"LANG", "de_YY.UTF-8"}}, "de_YY", "en_US"},
  };
  for (const Case& c : cases) {
    LocaleEnvironment env(c.env);
    const RegionalSettings settings = RegionalSettings::fromEnvironment();
    EXPECT_EQ(settings.numericLocale(), c.numeric);
    EXPECT_EQ(settings.monetaryLocale(), c.monetary);
  }
}

TEST(RegionalSettings, GermanFromEnvironmentFormatsGerman) {
  LocaleEnvironment env(std::map<std::string, std::string>{{"LANG", "de_DE.UTF-8"}});
  EXPECT_EQ(formatValue("W.W,ENWDWLW", 1234.5, RegionalSettings::fromEnvironment()), "1.234,50");
}

}  // namespace
}  // namespace dbhost::format
