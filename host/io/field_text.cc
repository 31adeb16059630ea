#include "io/field_text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

// `text` without `prefix` (and the spaces after it); false when it does not start so.
bool dropPrefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return true;
}

bool dropSuffix(std::string_view& text, std::string_view suffix) {
  if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix) return false;
  text.remove_suffix(suffix.size());
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return true;
}

// Drops a currency sign or code at either end; true when there was one.
bool dropCurrency(std::string_view& text) {
  for (std::string_view sign : {"US$", "$", "\xE2\x82\xAC", "\xC2\xA3", "USD", "EUR"}) {  // $ € £
    if (dropPrefix(text, sign) || dropSuffix(text, sign)) return true;
  }
  return false;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The digit groups of `text` split at `separator`; empty when a group is
// not all digits.
std::vector<std::string_view> groups(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (!allDigits(parts.back())) return {};
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// True for "1,234,567": groups of three after the first of one to three.
bool thousands(const std::vector<std::string_view>& parts) {
  if (parts.size() < 2 || parts[0].size() > 3 || (parts[0].size() > 1 && parts[0][0] == '0')) return false;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].size() != 3) return false;
  }
  return true;
}

std::string joined(const std::vector<std::string_view>& parts) {
  std::string text;
  for (auto part : parts) text += part;
  return text;
}

}  // namespace

std::string valueAdvice(std::string_view text, const FieldType& type) {
  if (type.kind != TypeKind::Number && type.kind != TypeKind::Money && type.kind != TypeKind::Integer) return "";
  std::string_view t = trimSpaces(text);
  std::string sign;
  bool changed = false;
  if (t.size() > 2 && t.front() == '(' && t.back() == ')') {  // an accountant's negative amount
    t = trimSpaces(t.substr(1, t.size() - 2));
    sign = "-";
    changed = true;
  }
  const auto takeSign = [&] {
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
      if (t.front() == '-') sign = "-";
      t.remove_prefix(1);
    }
  };
  takeSign();
  const bool currency = dropCurrency(t);
  if (currency && sign.empty()) takeSign();  // "$-5"
  std::string_view number = t;
  // The readings of the digits: a plain decimal for each way to read its separators.
  std::vector<std::string> readings;
  std::string why;
  const size_t commas = std::count(number.begin(), number.end(), ',');
  const size_t points = std::count(number.begin(), number.end(), '.');
  const size_t spaces = std::count(number.begin(), number.end(), ' ') + std::count(number.begin(), number.end(), '\'');
  std::string digits(number);
  if (spaces > 0) {  // "1 234,50", "1'234.50": thousands
    std::string kept;
    for (char c : digits) {
      if (c != ' ' && c != '\'') kept += c;
    }
    digits = kept;
    changed = true;
  }
  number = digits;
  if (commas > 0 && points > 0) {
    // The last of the two marks the decimals; the other separates thousands.
    const bool commaDecimals = number.rfind(',') > number.rfind('.');
    const char group = commaDecimals ? '.' : ',';
    const char point = commaDecimals ? ',' : '.';
    const size_t at = number.rfind(point);
    const auto whole = groups(number.substr(0, at), group);
    const std::string_view decimals = number.substr(at + 1);
    if (number.find(point) == at && thousands(whole) && allDigits(decimals)) {
      readings.push_back(joined(whole) + "." + std::string(decimals));
      why = commaDecimals ? "a point, not a comma, before the decimals; no thousands separators"
                          : "no thousands separators";
    }
  } else if (commas > 0) {
    const auto parts = groups(number, ',');
    if (parts.size() == 2 && !parts[0].empty() && !parts[1].empty()) {
      const std::string decimal = std::string(parts[0]) + "." + std::string(parts[1]);
      if (thousands(parts) && parts[0] != "0") {
        readings.push_back(decimal);
        readings.push_back(joined(parts));
        why = "ambiguous";
      } else {
        readings.push_back(decimal);
        why = "a point, not a comma, before the decimals";
      }
    } else if (thousands(parts)) {
      readings.push_back(joined(parts));
      why = "no thousands separators";
    }
  } else if (points > 1) {
    const auto parts = groups(number, '.');
    if (thousands(parts)) {
      readings.push_back(joined(parts));
      why = "no thousands separators";
    }
  } else if (changed || currency) {
    readings.push_back(std::string(number));
  }
  if (currency) why += std::string(why.empty() ? "" : "; ") + "no currency sign";
  if (why.empty() && changed) why = "no thousands separators";
  std::vector<std::string> written;
  for (const std::string& reading : readings) {
    if (reading.empty() || !parseFieldText(sign + reading, type)) continue;
    written.push_back(sign + reading);
  }
  if (written.empty()) return "";
  if (why.rfind("ambiguous", 0) == 0 && written.size() == 2) {
    return ": write " + written[0] + " if the comma marks the decimals, or " + written[1] +
           " if it separates thousands" + why.substr(9);
  }
  if (why.rfind("ambiguous", 0) == 0) why = "a point, not a comma, before the decimals" + why.substr(9);
  return ": write " + written[0] + " (" + why + ")";
}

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
