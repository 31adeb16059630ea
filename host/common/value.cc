#include "dbhost/value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dbhost/error.h"

namespace dbhost {

Money Money::fromDouble(double amount) { return Money{static_cast<std::int64_t>(std::llround(amount * kScale))}; }

Date Date::fromYmd(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  const sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return Date{static_cast<std::int32_t>(d.time_since_epoch().count())};
}

void Date::toYmd(int& year, unsigned& month, unsigned& day) const {
  using namespace std::chrono;
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  year = static_cast<int>(ymd.year());
  month = static_cast<unsigned>(ymd.month());
  day = static_cast<unsigned>(ymd.day());
}

namespace {

std::string moneyText(Money m) {
  const std::int64_t whole = std::llabs(m.units / Money::kScale);
  std::int64_t frac = std::llabs(m.units % Money::kScale);
  int digits = 4;
  while (digits > 2 && frac % 10 == 0) {
    frac /= 10;
    --digits;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%0*lld", m.units < 0 ? "-" : "", static_cast<long long>(whole), digits,
                static_cast<long long>(frac));
  return buf;
}

std::string numberText(double d) {
  char buf[64];
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", d);
  } else {
    std::snprintf(buf, sizeof buf, "%.15g", d);
  }
  return buf;
}

// A plain decimal numeral: an optional sign, digits with at most one decimal
// point and at least one digit; no exponent, no grouping.
bool isDecimalNumeral(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  bool digit = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

std::optional<double> numberIn(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return std::isnan(*d) ? std::nullopt : std::optional<double>(*d);
  if (const auto* m = std::get_if<Money>(&v)) return m->toDouble();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  const auto* s = std::get_if<std::string>(&v);
  if (s == nullptr) return std::nullopt;
  std::string_view text = *s;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!isDecimalNumeral(text)) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

double asNumber(const Value& v, std::string_view what) {
  if (const auto d = numberIn(v)) return *d;
  if (isBlank(v)) throw Error(std::string(what) + " is blank, not a number");
  throw Error(std::string(what) + " is \"" + displayText(v) + "\", not a number");
}

std::string displayText(const Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(double d) const { return numberText(d); }
    std::string operator()(Money m) const { return moneyText(m); }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(Date d) const {
      int y;
      unsigned m, day;
      d.toYmd(y, m, day);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, day);
      return buf;
    }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
  };
  return std::visit(Visitor{}, v);
}

}  // namespace dbhost
