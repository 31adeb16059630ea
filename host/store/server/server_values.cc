#include "store/server/server_values.h"

#include <charconv>
#include <cstdio>

#include "store/table_format.h"

namespace dbhost::store::server {
namespace {

std::string dateText(Date date) {
  int year = 0;
  unsigned month = 0, day = 0;
  date.toYmd(year, month, day);
  // The server counts no year 0: 1 BC comes before 1 AD.
  const bool bc = year <= 0;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u%s", bc ? 1 - year : year, month, day, bc ? " BC" : "");
  return buf;
}

template <typename T>
bool wholeNumber(std::string_view text, T& out) {
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

Value dateFromServer(std::string_view text, const Field& field) {
  const bool bc = text.ends_with(" BC");
  if (bc) text.remove_suffix(3);
  const auto dash = text.find('-', 1);
  int year = 0;
  unsigned month = 0, day = 0;
  if (dash == std::string_view::npos || text.size() != dash + 6 || text[dash + 3] != '-' ||
      !wholeNumber(text.substr(0, dash), year) || !wholeNumber(text.substr(dash + 1, 2), month) ||
      !wholeNumber(text.substr(dash + 4, 2), day)) {
    throw BrokenValue(field, "it holds \"" + std::string(text) + "\", which is not a date");
  }
  return Date::fromYmd(bc ? 1 - year : year, month, day);
}

char escaped(char c) {
  switch (c) {
    case '\\': return '\\';
    case '\t': return 't';
    case '\n': return 'n';
    case '\r': return 'r';
    default: return 0;
  }
}

// Undoes one escape at `row[i]` (the character after the backslash);
// returns the number of characters it took.
size_t unescape(std::string_view row, size_t i, std::string& out) {
  const char c = row[i];
  switch (c) {
    case 't': out += '\t'; return 1;
    case 'n': out += '\n'; return 1;
    case 'r': out += '\r'; return 1;
    case 'b': out += '\b'; return 1;
    case 'f': out += '\f'; return 1;
    case 'v': out += '\v'; return 1;
    default: break;
  }
  if (c >= '0' && c <= '7') {
    int value = 0;
    size_t n = 0;
    while (n < 3 && i + n < row.size() && row[i + n] >= '0' && row[i + n] <= '7') value = value * 8 + (row[i + n++] - '0');
    out += static_cast<char>(value);
    return n;
  }
  if (c == 'x') {
    int value = 0;
    size_t n = 1;
    auto hex = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1; };
    while (n < 3 && i + n < row.size() && hex(row[i + n]) >= 0) value = value * 16 + hex(row[i + n++]);
    if (n == 1) throw Error("a row from the server has a broken \\x escape");
    out += static_cast<char>(value);
    return n;
  }
  out += c;  // any other character stands for itself, the backslash among them
  return 1;
}

}  // namespace

std::string_view serverTypeName(const FieldType& type) {
  switch (type.kind) {
    case TypeKind::Alpha: return "text";
    case TypeKind::Number: return "double precision";
    case TypeKind::Money:
    case TypeKind::Integer: return "bigint";
    case TypeKind::Date: return "date";
    case TypeKind::Logical: return "boolean";
  }
  return "text";
}

std::string columnDefinition(const Field& field, const std::string& quotedName) {
  std::string out = quotedName + " " + std::string(serverTypeName(field.type));
  if (field.type.kind == TypeKind::Alpha) out += " COLLATE \"C\" " + columnCheck(field, quotedName);
  return out;
}

// An alpha value holds 1 to width characters. Its length in bytes, which
// the server knows without reading the text, settles most values: a text
// of 1 to width bytes has 1 to width characters. Only a longer one, of
// characters beyond ASCII, is counted; the table's checks so cost a third
// less when a table is made anew from a million records.
std::string columnCheck(const Field& field, const std::string& quotedName) {
  if (field.type.kind != TypeKind::Alpha) return "";
  const std::string between = " BETWEEN 1 AND " + std::to_string(field.type.width);
  return "CHECK (octet_length(" + quotedName + ")" + between + " OR char_length(" + quotedName + ")" + between + ")";
}

// The frame of one row lets the server keep only the row at hand instead
// of every row read so far, which the default frame has it hold (spilling
// a million-row table to disk); row_number() reads no frame, so the numbers
// are the same.
std::string rowNumberInOrder(const std::string& order) {
  return "row_number() OVER (" + (order.empty() ? "" : "ORDER BY " + order + " ") +
         "ROWS BETWEEN CURRENT ROW AND CURRENT ROW)";
}

Param serverText(const Value& value, const Field& field) {
  const Value stored = storedValue(value, field);
  if (isBlank(stored)) return std::nullopt;
  switch (field.type.kind) {
    case TypeKind::Alpha: {
      const auto& text = std::get<std::string>(stored);
      if (const std::string why = brokenAlpha(text, field.type.width); !why.empty()) {
        throw Error("field " + field.name + " (" + field.type.notation() + ") cannot take this value: " + why);
      }
      return text;
    }
    case TypeKind::Number: {
      const double d = std::get<double>(stored);
      char buf[40];
      const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, end);
    }
    case TypeKind::Money: return std::to_string(std::get<Money>(stored).units);
    case TypeKind::Integer: return std::to_string(std::get<std::int64_t>(stored));
    case TypeKind::Date: return dateText(std::get<Date>(stored));
    case TypeKind::Logical: return std::string(std::get<bool>(stored) ? "t" : "f");
  }
  return std::nullopt;
}

Value valueFromServer(std::string_view text, const Field& field) {
  switch (field.type.kind) {
    case TypeKind::Alpha: {
      if (const std::string why = brokenAlpha(text, field.type.width); !why.empty()) throw BrokenValue(field, why);
      return std::string(text);
    }
    case TypeKind::Number: {
      double d = 0;
      if (!wholeNumber(text, d) || d != d) throw BrokenValue(field, "it holds \"" + std::string(text) + "\", not a number");
      return d;
    }
    case TypeKind::Money:
    case TypeKind::Integer: {
      std::int64_t i = 0;
      if (!wholeNumber(text, i)) throw BrokenValue(field, "it holds \"" + std::string(text) + "\", not a whole number");
      if (field.type.kind == TypeKind::Money) return Money{i};
      return i;
    }
    case TypeKind::Date: return dateFromServer(text, field);
    case TypeKind::Logical:
      if (text == "t" || text == "f") return text == "t";
      throw BrokenValue(field, "it holds \"" + std::string(text) + "\", not a logical value");
  }
  throw BrokenValue(field, "unknown field type");
}

void appendCopyValue(std::string& row, const Param& param) {
  if (!param) {
    row += "\\N";
    return;
  }
  for (const char c : *param) {
    if (const char e = escaped(c)) {
      row += '\\';
      row += e;
    } else {
      row += c;
    }
  }
}

std::vector<Param> splitCopyRow(std::string_view row) {
  std::vector<Param> out;
  size_t i = 0;
  for (;;) {
    const size_t end = row.find('\t', i);
    const std::string_view cell = row.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (cell == "\\N") {
      out.emplace_back(std::nullopt);
    } else {
      std::string value;
      for (size_t k = 0; k < cell.size(); ++k) {
        if (cell[k] != '\\') {
          value += cell[k];
        } else if (k + 1 == cell.size()) {
          throw Error("a row from the server ends in a lone backslash");
        } else {
          k += unescape(cell, k + 1, value);
        }
      }
      out.emplace_back(std::move(value));
    }
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return out;
}

}  // namespace dbhost::store::server
