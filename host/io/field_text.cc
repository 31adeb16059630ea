#include "io/field_text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dbhost::io {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsLower(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != lowerWord[i]) return false;
  }
  return true;
}

// A leading '+' is allowed in the text; from_chars takes only '-'.
std::string_view dropPlus(std::string_view text) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  return text;
}

std::optional<Value> parseNumber(std::string_view text) {
  text = dropPlus(text);
  double d = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(d)) return std::nullopt;
  return std::optional<Value>(std::in_place, d);
}

std::optional<Value> parseInteger(std::string_view text) {
  text = dropPlus(text);
  std::int64_t i = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return std::optional<Value>(std::in_place, i);
}

// Exact decimal to ten-thousandths; further decimals round half away from zero.
std::optional<Value> parseMoney(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr std::int64_t kMaxWhole = std::numeric_limits<std::int64_t>::max() / Money::kScale - 1;
  std::int64_t whole = 0;
  size_t i = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > kMaxWhole) return std::nullopt;
  }
  const size_t wholeDigits = i;
  std::int64_t frac = 0;
  size_t fracDigits = 0;
  bool roundUp = false;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i, ++fracDigits) {
      if (fracDigits < 4) frac = frac * 10 + (text[i] - '0');
      if (fracDigits == 4) roundUp = text[i] >= '5';
    }
  }
  if (i != text.size() || wholeDigits + fracDigits == 0) return std::nullopt;
  for (size_t k = fracDigits; k < 4; ++k) frac *= 10;
  std::int64_t units = whole * Money::kScale + frac + (roundUp ? 1 : 0);
  return std::optional<Value>(std::in_place, Money{negative ? -units : units});
}

bool readUnsigned(std::string_view text, int minDigits, int maxDigits, int& out) {
  if (static_cast<int>(text.size()) < minDigits || static_cast<int>(text.size()) > maxDigits) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && isDigit(text.front());
}

std::optional<Value> parseDate(std::string_view text) {
  int y = 0, m = 0, d = 0;
  bool read = false;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    read = readUnsigned(text.substr(0, 4), 4, 4, y) && readUnsigned(text.substr(5, 2), 2, 2, m) &&
           readUnsigned(text.substr(8, 2), 2, 2, d);
  } else if (const size_t a = text.find('/'), b = text.rfind('/'); a != std::string_view::npos && b != a) {
    read = readUnsigned(text.substr(0, a), 1, 2, m) && readUnsigned(text.substr(a + 1, b - a - 1), 1, 2, d) &&
           readUnsigned(text.substr(b + 1), 4, 4, y);
  }
  if (!read || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  return std::optional<Value>(std::in_place, Date::fromYmd(y, static_cast<unsigned>(m), static_cast<unsigned>(d)));
}

std::optional<Value> parseLogical(std::string_view text) {
  for (std::string_view word : {"true", "t", "yes", "y", "1"}) {
    if (equalsLower(text, word)) return std::optional<Value>(std::in_place, true);
  }
  for (std::string_view word : {"false", "f", "no", "n", "0"}) {
    if (equalsLower(text, word)) return std::optional<Value>(std::in_place, false);
  }
  return std::nullopt;
}

template <typename T>
void appendChars(std::string& out, T value) {
  char buf[64];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, ptr);
}

// The shortest text that reads back as the same double, as a plain decimal
// ("200000", "0.1", "0.0000015"): the shortest digits, laid out around the
// point. Only magnitudes nobody types (from 1e21, below 1e-6) keep the
// scientific form.
void appendNumber(std::string& out, double d) {
  char buf[64];
  const double magnitude = std::fabs(d);
  if (!(magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21))) {
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, ptr);
    return;
  }
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(ptr - buf));  // "-1.2345e+20"
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  std::string digits(1, text.front());
  if (e > 1) digits.append(text.substr(2, e - 2));
  const int before = exponent + 1;  // digits before the point
  if (before <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-before), '0');
    out += digits;
  } else if (static_cast<size_t>(before) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(before) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(before));
    out += '.';
    out.append(digits, static_cast<size_t>(before));
  }
}

void appendPadded(std::string& out, unsigned value, int digits) {
  char buf[8];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<size_t>(digits));
}

void appendMoney(std::string& out, Money m) {
  // Work on the magnitude as unsigned so that the most negative amount is fine.
  const bool negative = m.units < 0;
  const auto magnitude = negative ? 0 - static_cast<std::uint64_t>(m.units) : static_cast<std::uint64_t>(m.units);
  const std::uint64_t whole = magnitude / Money::kScale;
  auto frac = static_cast<unsigned>(magnitude % Money::kScale);
  int digits = 4;
  while (digits > 2 && frac % 10 == 0) {
    frac /= 10;
    --digits;
  }
  if (negative) out += '-';
  appendChars(out, whole);
  out += '.';
  appendPadded(out, frac, digits);
}

}  // namespace

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<Value> parseFieldText(std::string_view text, const FieldType& type) {
  if (type.kind == TypeKind::Alpha) {
    if (text.empty()) return std::optional<Value>(std::in_place);
    return std::optional<Value>(std::in_place, std::in_place_type<std::string>, text);
  }
  text = trimSpaces(text);
  if (text.empty()) return std::optional<Value>(std::in_place);
  switch (type.kind) {
    case TypeKind::Number: return parseNumber(text);
    case TypeKind::Money: return parseMoney(text);
    case TypeKind::Integer: return parseInteger(text);
    case TypeKind::Date: return parseDate(text);
    case TypeKind::Logical: return parseLogical(text);
    case TypeKind::Alpha: break;
  }
  return std::nullopt;
}

void appendFieldText(std::string& out, const Value& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) const {}
    void operator()(const std::string& s) const { out += s; }
    void operator()(double d) const { appendNumber(out, d); }
    void operator()(Money m) const { appendMoney(out, m); }
    void operator()(std::int64_t i) const { appendChars(out, i); }
    void operator()(Date date) const {
      int y = 0;
      unsigned m = 0, d = 0;
      date.toYmd(y, m, d);
      if (y < 0 || y > 9999) {
        appendChars(out, y);
      } else {
        appendPadded(out, static_cast<unsigned>(y), 4);
      }
      out += '-';
      appendPadded(out, m, 2);
      out += '-';
      appendPadded(out, d, 2);
    }
    void operator()(bool b) const { out += b ? "True" : "False"; }
  };
  std::visit(Visitor{out}, value);
}

}  // namespace dbhost::io
