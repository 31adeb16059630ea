// What a report field shows: a table field, a summary over a table's field,
// or a special value. Written in a definition as
//   "[CAT2.Quantity]"         the field of the current record of CAT2
//   "Sum([CAT2.Quantity])"    the sum over all records (also Count)
//   "Today"                   the date of rendering
// Table names may carry ".DB" or not; names are case-insensitive.
#pragma once

#include <string>
#include <string_view>

namespace dbhost::render {

struct ValueExpression {
  enum class Kind { Field, Sum, Count, Today };
  Kind kind = Kind::Field;
  std::string table;  // Field, Sum, Count: the table as written, without ".DB"
  std::string field;  // Field, Sum, Count
  std::string text;   // the expression as written, for messages
};

// Parses `text`. Throws dbhost::Error with the column (1-based) of the fault
// when it is not one of the forms above.
ValueExpression parseValueExpression(std::string_view text);

}  // namespace dbhost::render
