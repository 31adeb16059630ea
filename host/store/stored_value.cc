// Values as a table file stores them: the conversions of storedValue(), and
// the binding and reading of columns (bindValue, columnValue). Declared in
// table_format.h.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "dbhost/error.h"
#include "store/storage_class.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

// The most whole units, and ten-thousandths, a stored amount may hold.
constexpr double kMaxMoneyUnits = static_cast<double>(Money::kMostUnits / Money::kScale);
constexpr std::int64_t kMaxMoneyStored = Money::kMostUnits;

// Does not return, so a converter can end with a call to it and needs no value after it. The
// message names the field, its type and the value as displayed.
[[noreturn]] void wrongValue(const Field& field, const Value& value, std::string_view why) {
  throw Error("field " + field.name + " (" + field.type.notation() + "): cannot store \"" + displayText(value) +
              "\": " + std::string(why));
}

// Strips spaces and tabs only, so a line break stays and makes the parsers refuse the text. The
// result is a view into the caller's characters and must not outlive them.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Parses a whole text as a finite double ("12", "-0.5", "+3e2").
bool parseDouble(std::string_view text, double& out) {
  // std::from_chars does not accept a leading plus sign, so it is dropped here first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // The whole text must be consumed, so "12abc" fails at "a". The finiteness test is needed
  // because std::from_chars also reads "inf" and "nan".
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

// Parses a plain decimal ("-12.3456", "0.325") exactly into ten-thousandths,
// rounding half away from zero beyond four decimals. False when the text is
// not of that form or too large.
bool parseExactMoney(std::string_view text, std::int64_t& units) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Without a point, find() gives npos, so the whole text becomes the integer part and the
  // fraction stays empty.
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // One side of the point may be empty, so ".5" and "5." pass, while "", "-" and "." do not.
  if (whole.empty() && frac.empty()) return false;
  // Fourteen digits scaled by ten thousand stay below 10^18, which fits 64 bits, so the arithmetic
  // below cannot overflow. Longer texts return false, and toMoney() then tries them as a double.
  if (whole.size() > 14) return false;
  std::int64_t value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  std::int64_t fraction = 0;
  int digits = 0;
  bool roundUp = false;
  for (size_t i = 0; i < frac.size(); ++i) {
    const char c = frac[i];
    if (c < '0' || c > '9') return false;
    // The first four decimals build the fraction and the fifth alone decides the rounding. Later
    // ones are only checked to be digits.
    if (digits < 4) {
      fraction = fraction * 10 + (c - '0');
      ++digits;
    } else if (i == 4) {
      roundUp = c >= '5';
    }
  }
  // Short fractions are padded to four places: ".5" gives 5, then 5000 ten-thousandths.
  while (digits < 4) {
    fraction *= 10;
    ++digits;
  }
  // Rounding adds to the magnitude before the sign is applied, which makes a half go away from
  // zero: "-1.23455" gives 12345 + 1, then -12346. A carry works by itself: "0.99995" gives 9999 +
  // 1 = 10000, a whole unit.
  units = value * Money::kScale + fraction + (roundUp ? 1 : 0);
  if (negative) units = -units;
  return true;
}

Money moneyFromDouble(double d, const Field& field, const Value& shown) {
  // NaN compares false with any bound, so finiteness has to be tested separately from the range,
  // and both before the conversion.
  if (!std::isfinite(d) || std::fabs(d) > kMaxMoneyUnits) wrongValue(field, shown, "out of range for money");
  return Money::fromDouble(d);
}

std::int64_t integerFromDouble(double d, const Field& field, const Value& shown) {
  // The bound 9.0e18 lies below 2^63 (about 9.22e18), so the cast below stays within the range of
  // a 64-bit integer. Comparing with floor() refuses fractions such as 2.5.
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18) {
    wrongValue(field, shown, "not a whole number");
  }
  return static_cast<std::int64_t>(d);
}

bool parseDate(std::string_view text, Date& out) {
  // YYYY-MM-DD, checked to be a real day.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int y = 0;
  unsigned m = 0, d = 0;
  // Reads a fixed-width group and demands that all its characters are used, so a group like "1x"
  // fails instead of being read as 1.
  auto num = [&](size_t from, size_t len, auto& v) {
    const char* b = text.data() + from;
    auto [p, ec] = std::from_chars(b, b + len, v);
    return ec == std::errc() && p == b + len;
  };
  if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d)) return false;
  // Coarse limits only; whether the month really has that day is settled by the round trip below.
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  out = Date::fromYmd(y, m, d);
  int y2;
  unsigned m2, d2;
  // The date is turned back into year, month and day, and must give the same three numbers. `out`
  // has been written by then even when the result is false, so callers must look at the result
  // first.
  out.toYmd(y2, m2, d2);
  return y2 == y && m2 == m && d2 == d;
}

bool parseLogical(std::string_view text, bool& out) {
  if (sameName(text, "true") || sameName(text, "yes") || text == "1") {
    out = true;
    return true;
  }
  if (sameName(text, "false") || sameName(text, "no") || text == "0") {
    out = false;
    return true;
  }
  return false;
}

// Values that are not text are stored as they would be displayed, then fitted to the field's
// width.
Value toAlpha(const Value& value, const Field& field) {
  std::string text = std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : displayText(value);
  text = fitAlpha(text, field.type.width);
  // An empty text becomes blank, because brokenAlpha() treats an empty text in the file as a
  // broken value.
  if (text.empty()) return std::monostate{};
  return text;
}

// Money and whole numbers become doubles, since a number field is read back only from SQLite's
// floating-point storage. A text of nothing but spaces and tabs becomes blank; dates and logical
// values are refused.
Value toNumber(const Value& value, const Field& field) {
  if (const auto* d = std::get_if<double>(&value)) {
    if (std::isnan(*d)) wrongValue(field, value, "not a number");
    return *d;
  }
  if (const auto* m = std::get_if<Money>(&value)) return m->toDouble();
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* s = std::get_if<std::string>(&value)) {
    const auto text = trimmed(*s);
    if (text.empty()) return std::monostate{};
    double d = 0;
    if (!parseDouble(text, d)) wrongValue(field, value, "not a number");
    return d;
  }
  wrongValue(field, value, "not a number");
}

Value toMoney(const Value& value, const Field& field) {
  if (const auto* m = std::get_if<Money>(&value)) return *m;
  if (const auto* d = std::get_if<double>(&value)) return moneyFromDouble(*d, field, value);
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    // Checked before scaling: 9 * 10^14 times ten thousand is 9 * 10^18, still inside 64 bits, so
    // the multiplication cannot overflow.
    if (*i > 900'000'000'000'000 || *i < -900'000'000'000'000) wrongValue(field, value, "out of range for money");
    return Money{*i * Money::kScale};
  }
  if (const auto* s = std::get_if<std::string>(&value)) {
    const auto text = trimmed(*s);
    if (text.empty()) return std::monostate{};
    std::int64_t units = 0;
    // The exact parser goes first so that a plain decimal never passes through binary floating
    // point. What it declines, such as "1e3", is tried as a double, and text that is no number at
    // all fails there.
    if (parseExactMoney(text, units)) return Money{units};
    double d = 0;
    if (!parseDouble(text, d)) wrongValue(field, value, "not a number");
    return moneyFromDouble(d, field, value);
  }
  wrongValue(field, value, "not an amount of money");
}

Value toInteger(const Value& value, const Field& field) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) return integerFromDouble(*d, field, value);
  if (const auto* m = std::get_if<Money>(&value)) {
    // Money counts ten-thousandths, so a remainder means a fraction: 12.0000 is 120000 units and
    // gives 12, while 12.5 is 125000, leaves 5000 and is refused.
    if (m->units % Money::kScale != 0) wrongValue(field, value, "not a whole number");
    return m->units / Money::kScale;
  }
  if (const auto* s = std::get_if<std::string>(&value)) {
    const auto text = trimmed(*s);
    if (text.empty()) return std::monostate{};
    double d = 0;
    if (!parseDouble(text, d)) wrongValue(field, value, "not a number");
    return integerFromDouble(d, field, value);
  }
  wrongValue(field, value, "not a whole number");
}

// Takes a Date as it is, or a text in the one form parseDate() reads. Numbers are not interpreted
// as days.
Value toDate(const Value& value, const Field& field) {
  if (const auto* d = std::get_if<Date>(&value)) return *d;
  if (const auto* s = std::get_if<std::string>(&value)) {
    const auto text = trimmed(*s);
    if (text.empty()) return std::monostate{};
    Date d;
    if (!parseDate(text, d)) wrongValue(field, value, "not a date (YYYY-MM-DD)");
    return d;
  }
  wrongValue(field, value, "not a date");
}

Value toLogical(const Value& value, const Field& field) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    // Any other whole number falls through to the error at the end, so 2 is not taken as true.
    if (*i == 0 || *i == 1) return *i == 1;
  }
  if (const auto* s = std::get_if<std::string>(&value)) {
    const auto text = trimmed(*s);
    if (text.empty()) return std::monostate{};
    bool b = false;
    if (parseLogical(text, b)) return b;
  }
  wrongValue(field, value, "not a logical value (True or False)");
}

}  // namespace

// Converts a value to the type its field stores, or throws an Error naming the field. Blank passes
// for every field type, so the converters below never receive it.
Value storedValue(const Value& value, const Field& field) {
  if (isBlank(value)) return value;
  switch (field.type.kind) {
    case TypeKind::Alpha: return toAlpha(value, field);
    case TypeKind::Number: return toNumber(value, field);
    case TypeKind::Money: return toMoney(value, field);
    case TypeKind::Integer: return toInteger(value, field);
    case TypeKind::Date: return toDate(value, field);
    case TypeKind::Logical: return toLogical(value, field);
  }
  // Reached when the kind matches no case above.
  wrongValue(field, value, "unknown field type");
}

// Binds the value as it stands, with no conversion to a field. The local Binder gives
// addInStorageClass() the four calls it chooses from and forwards each to the statement at the
// same index.
void bindInStorageClass(Statement& stmt, int index, const Value& value) {
  struct Binder {
    Statement& stmt;
    int index;
    void addNull() { stmt.bindNull(index); }
    void addInteger(std::int64_t i) { stmt.bindInt(index, i); }
    void addReal(double d) { stmt.bindDouble(index, d); }
    void addText(std::string_view s) { stmt.bindText(index, s); }
  } binder{stmt, index};
  addInStorageClass(binder, value);
}

void bindValue(Statement& stmt, int index, const Value& value, const Field& field) {
  // The conversion runs first, so a value the field cannot hold throws before anything is bound.
  bindInStorageClass(stmt, index, storedValue(value, field));
}

// The text starts at the field because this level knows neither table nor record;
// brokenValueError() puts those in front.
BrokenValue::BrokenValue(const Field& field, const std::string& why)
    : Error("field " + field.name + " (" + field.type.notation() + "): " + why) {}

// Returns the reason a stored text breaks its field, or an empty string when it is fine.
std::string brokenAlpha(std::string_view text, int width) {
  if (text.empty()) return "it holds an empty text, which dbhost stores as blank";
  if (text.find('\0') != std::string_view::npos) return "its text holds a NUL character";
  // The width is counted in characters, not bytes, and a negative count signals malformed UTF-8.
  // That case must be handled before the comparison with the width, which a negative number would
  // pass.
  const long long characters = utf8Characters(text);
  if (characters < 0) return "its text is not valid UTF-8";
  if (characters > width) {
    return "its text is " + std::to_string(characters) + " characters long, longer than the field's " +
           std::to_string(width);
  }
  return {};
}

// Reports instead of throwing, so checkStoredValues() can test columns without building a Value,
// and columnValue() can turn the reason into a BrokenValue. An empty result means the value keeps
// to its field.
std::string brokenValue(const Statement& stmt, int column, const FieldType& type) {
  const int storage = stmt.columnType(column);
  // NULL is a blank and fits every type. Leaving here also keeps SQLITE_NULL (5) from indexing
  // past the end of kStored.
  if (storage == SQLITE_NULL) return {};
  const auto expect = [&](int wanted, const char* what) -> std::string {
    if (storage == wanted) return {};
    // Indexed by SQLite's type codes: integer 1, float 2, text 3, blob 4. The order must not
    // change, and the empty entry fills the unused 0.
    static constexpr const char* kStored[] = {"", "a whole number", "a number", "a text", "a blob"};
    return std::string("it holds ") + kStored[storage] + ", not " + what;
  };
  switch (type.kind) {
    case TypeKind::Alpha: {
      if (std::string broken = expect(SQLITE_TEXT, "a text"); !broken.empty()) return broken;
      return brokenAlpha(stmt.columnTextView(column), type.width);
    }
    case TypeKind::Number: {
      if (std::string broken = expect(SQLITE_FLOAT, "a number"); !broken.empty()) return broken;
      // SQLite turns NaN into NULL when it is stored, so what this test catches is an infinity.
      if (!std::isfinite(stmt.columnDouble(column))) return "it holds an infinite number";
      return {};
    }
    case TypeKind::Money: {
      if (std::string broken = expect(SQLITE_INTEGER, "an amount of money"); !broken.empty()) return broken;
      const std::int64_t units = stmt.columnInt(column);
      if (units > kMaxMoneyStored || units < -kMaxMoneyStored) return "it holds an amount out of range for money";
      return {};
    }
    case TypeKind::Integer: return expect(SQLITE_INTEGER, "a whole number");
    case TypeKind::Date: {
      if (std::string broken = expect(SQLITE_TEXT, "a date"); !broken.empty()) return broken;
      Date d;
      if (!parseDate(stmt.columnTextView(column), d)) return "it holds a text that is not a date (YYYY-MM-DD)";
      return {};
    }
    case TypeKind::Logical: {
      if (std::string broken = expect(SQLITE_INTEGER, "a logical value"); !broken.empty()) return broken;
      const std::int64_t b = stmt.columnInt(column);
      if (b != 0 && b != 1) return "it holds " + std::to_string(b) + ", not a logical value (0 or 1)";
      return {};
    }
  }
  return "its field type is unknown";
}

Value columnValue(const Statement& stmt, int column, const Field& field) {
  if (field.type.kind == TypeKind::Alpha && stmt.columnType(column) == SQLITE_TEXT) {
    // Most values: the text is fetched once, for its check and its copy.
    const std::string_view text = stmt.columnTextView(column);
    // Checked while still a view, so a broken text is never copied into a Value.
    if (std::string broken = brokenAlpha(text, field.type.width); !broken.empty()) throw BrokenValue(field, broken);
    return std::string(text);
  }
  if (std::string broken = brokenValue(stmt, column, field.type); !broken.empty()) throw BrokenValue(field, broken);
  // Must follow the check, which lets NULL through: the reads below would turn a blank into 0 or
  // false.
  if (stmt.isNull(column)) return std::monostate{};
  switch (field.type.kind) {
    case TypeKind::Alpha: return stmt.columnText(column);
    case TypeKind::Number: return stmt.columnDouble(column);
    case TypeKind::Money: return Money{stmt.columnInt(column)};
    case TypeKind::Integer: return stmt.columnInt(column);
    case TypeKind::Date: {
      Date d;
      // The result can be ignored because brokenValue() has just parsed this same text
      // successfully.
      parseDate(stmt.columnTextView(column), d);
      return d;
    }
    case TypeKind::Logical: return stmt.columnInt(column) != 0;
  }
  return std::monostate{};
}

// Joins both levels into one message, such as "table Orders, record 3, field Total (...): it holds
// a text, not a number".
Error brokenValueError(std::string_view tableName, long long record, const BrokenValue& broken) {
  return Error("table " + std::string(tableName) + ", record " + std::to_string(record) + ", " + broken.what());
}

// Turns a position into the record's one-based place in order by counting the positions up to it.
// With positions 10, 20 and 30, position 20 gives 2. The count walks the records, so it suits
// error messages rather than regular reading.
long long recordNumber(Database& db, std::int64_t pos, std::string_view schemaName) {
  Statement count = db.prepare("SELECT count(*) FROM " + quoteIdentifier(schemaName) + "." +
                               std::string(kRecordsTable) + " WHERE " + quoteIdentifier(kPosColumn) + " <= ?1");
  count.bindInt(1, pos);
  return count.step() ? count.columnInt(0) : 0;
}

}  // namespace dbhost::store
