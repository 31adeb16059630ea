#include "dbhost/field_type.h"

#include <charconv>

#include "dbhost/error.h"

namespace dbhost {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

FieldType FieldType::parse(std::string_view notation) {
  const std::string shown(notation);
  if (notation.size() == 1) {
    switch (upper(notation[0])) {
      case 'N': return {TypeKind::Number, 0};
      case '$': return {TypeKind::Money, 0};
      case 'I': return {TypeKind::Integer, 0};
      case 'D': return {TypeKind::Date, 0};
      case 'L': return {TypeKind::Logical, 0};
      default: break;
    }
  }
  if (notation.size() >= 2 && upper(notation[0]) == 'A') {
    int width = 0;
    const char* begin = notation.data() + 1;
    const char* end = notation.data() + notation.size();
    auto [ptr, ec] = std::from_chars(begin, end, width);
    if (ec == std::errc() && ptr == end && *begin != '0' && width >= 1 && width <= 255) {
      return {TypeKind::Alpha, width};
    }
    throw Error("unknown field type \"" + shown + "\": an alpha type is A1 to A255");
  }
  throw Error("unknown field type \"" + shown + "\": the types are A1..A255, N, $, I, D and L");
}

std::string FieldType::notation() const {
  switch (kind) {
    case TypeKind::Alpha: return "A" + std::to_string(width);
    case TypeKind::Number: return "N";
    case TypeKind::Money: return "$";
    case TypeKind::Integer: return "I";
    case TypeKind::Date: return "D";
    case TypeKind::Logical: return "L";
  }
  return "?";
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

int findField(const Schema& schema, std::string_view name) {
  for (size_t i = 0; i < schema.size(); ++i) {
    if (sameName(schema[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::string fitAlpha(std::string_view text, int width) {
  size_t pos = 0;
  int chars = 0;
  while (pos < text.size() && chars < width) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    size_t len = 1;
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    if (pos + len > text.size()) break;  // a cut sequence at the end is dropped
    pos += len;
    ++chars;
  }
  return std::string(text.substr(0, pos));
}

}  // namespace dbhost
