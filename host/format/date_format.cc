/*
 * Formats a date by a specification in two passes: parse() turns the element codes into a
 * DateSpec, with defaults for those not given, then render() walks the pattern and has element()
 * produce the pieces. Checking takes the same path with a null date, so both reject a malformed
 * specification by the same rules. A DateSpec's pattern is a view into the specification text,
 * which must outlive it.
 */
#include "format/date_format.h"

#include <array>
#include <chrono>
#include <map>

#include "dbhost/error.h"

namespace dbhost::format {

namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};

[[noreturn]] void fail(std::string_view spec, const std::string& why) {
  throw Error("format \"" + std::string(spec) + "\": " + why);
}

struct DateSpec {
  std::map<char, int> codes = {{'W', 2}, {'M', 4}, {'D', 1}, {'Y', 3}};
  std::string_view pattern;
};

DateSpec parse(std::string_view spec) {
  DateSpec parsed;
  if (spec.empty() || spec[0] != 'D') fail(spec, "a date format begins with D");
  std::size_t at = 1;
  // Codes are read in pairs up to the 'O', so W2M4 takes two passes. A repeated letter overwrites
  // its earlier code.
  while (at < spec.size() && spec[at] != 'O') {
    const char element = spec[at];
    if (at + 1 >= spec.size() || spec[at + 1] < '1' || spec[at + 1] > '9')
      fail(spec, "element code at " + std::to_string(at + 1) + " needs a digit");
    const int code = spec[at + 1] - '0';
    const int highest = element == 'W' ? 2 : element == 'M' ? 4 : element == 'D' ? 2 : element == 'Y' ? 3 : 0;
    if (highest == 0) fail(spec, std::string("unknown date element '") + element + "'");
    if (code > highest) fail(spec, std::string("unknown code ") + spec[at + 1] + " for date element '" + element + "'");
    parsed.codes[element] = code;
    at += 2;
  }
  if (at + 1 >= spec.size() || spec[at + 1] != '(' || spec.back() != ')')
    fail(spec, "a date format ends with O(pattern)");
  // For "DY3O(%Y)" at is 3 and the size 8, so 8 - 3 - 3 = 2 characters are taken from index 5,
  // giving "%Y".
  parsed.pattern = spec.substr(at + 2, spec.size() - at - 3);
  return parsed;
}

std::string twoDigits(unsigned n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

std::string element(char which, int code, Date date) {
  int year;
  unsigned month, day;
  date.toYmd(year, month, day);
  switch (which) {
    case 'W': {
      // date.days is taken as days since 1970-01-01; c_encoding() gives 0 for Sunday, which is the
      // order of kWeekdays.
      const std::chrono::weekday wd{std::chrono::sys_days{std::chrono::days{date.days}}};
      const std::string name = kWeekdays[wd.c_encoding()];
      return code == 1 ? name.substr(0, 3) : name;
    }
    case 'M': {
      const std::string name = kMonths[month - 1];
      if (code == 1) return std::to_string(month);
      if (code == 2) return twoDigits(month);
      return code == 3 ? name.substr(0, 3) : name;
    }
    case 'D':
      return code == 1 ? std::to_string(day) : twoDigits(day);
    default:  // 'Y'
      // Adding 100 keeps the value positive for a year below zero, and twoDigits drops the hundred
      // again: 1994 gives 194, then "94".
      return code == 3 ? std::to_string(year) : twoDigits(static_cast<unsigned>(year % 100 + 100));
  }
}

std::string render(std::string_view spec, const DateSpec& parsed, const Date* date) {
  std::string out;
  for (std::size_t i = 0; i < parsed.pattern.size(); ++i) {
    const char c = parsed.pattern[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= parsed.pattern.size()) fail(spec, "the pattern ends in '%'");
    const char which = parsed.pattern[++i];
    if (which == '%') {
      out += '%';
    } else if (which == 'W' || which == 'M' || which == 'D' || which == 'Y') {
      // With no date the letter has still been checked, but nothing is added.
      if (date != nullptr) out += element(which, parsed.codes.at(which), *date);
    } else {
      fail(spec, std::string("unknown pattern element %") + which);
    }
  }
  return out;
}

}  // namespace

bool isDateSpec(std::string_view spec) {
  // Only the outline is tested; a specification that passes can still make parse() or render()
  // throw.
  return !spec.empty() && spec[0] == 'D' && spec.find("O(") != std::string_view::npos;
}

std::string formatDate(std::string_view spec, Date date) { return render(spec, parse(spec), &date); }

void checkDateSpec(std::string_view spec) { render(spec, parse(spec), nullptr); }

}  // namespace dbhost::format
