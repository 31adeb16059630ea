#include "dbhost/value.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

}  // namespace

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
