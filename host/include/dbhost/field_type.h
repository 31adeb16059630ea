// Field types in the host's notation.
//
//   "A1" ... "A255"  alpha of at most n characters (counted in characters)
//   "N"              number (double)
//   "$"              money (exact, ten-thousandths)
//   "I"              integer
//   "D"              date
//   "L"              logical
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbhost {

enum class TypeKind { Alpha, Number, Money, Integer, Date, Logical };

struct FieldType {
  TypeKind kind = TypeKind::Alpha;
  int width = 0;  // alpha only: 1..255 characters

  // Parses the host notation, case-insensitively ("a5" is "A5").
  // Throws dbhost::Error naming the text when it is not a type.
  static FieldType parse(std::string_view notation);
  static FieldType alpha(int width) { return {TypeKind::Alpha, width}; }
  static FieldType number() { return {TypeKind::Number, 0}; }
  static FieldType money() { return {TypeKind::Money, 0}; }

  std::string notation() const;  // "A5", "N", "$", ...
  bool isNumeric() const { return kind == TypeKind::Number || kind == TypeKind::Money || kind == TypeKind::Integer; }
  friend bool operator==(const FieldType&, const FieldType&) = default;
};

struct Field {
  std::string name;
  FieldType type;
  friend bool operator==(const Field&, const Field&) = default;
};

// The structure of a table: its fields in order.
using Schema = std::vector<Field>;

// Index of the field named `name` (ASCII case-insensitive), or -1.
int findField(const Schema& schema, std::string_view name);

// Case-insensitive (ASCII) equality of names of tables and fields.
bool sameName(std::string_view a, std::string_view b);

// Cuts an alpha text to at most `width` characters, never inside a UTF-8
// sequence. Returns the leading characters that fit.
std::string fitAlpha(std::string_view text, int width);

}  // namespace dbhost
