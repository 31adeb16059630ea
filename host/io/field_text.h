// The text forms of field values in CSV files: reading a field's text as a
// value of its field type, and writing a value as text that reads back as
// the same value.
//
//   alpha    the text itself
//   number   a decimal or scientific number ("12.5", "-3", "1e-7"); written as
//            the shortest plain decimal that reads back as the same double
//            ("42", "200000", "0.1"), scientific only from 1e21 and below
//            1e-6 in magnitude
//   money    a plain decimal, at most four decimals ("357.86", "-0.5");
//            written with at least two decimals ("12.50", "0.2875")
//   integer  a whole decimal number
//   date     YYYY-MM-DD, or M/D/YYYY on import
//   logical  True/False (also T/F, Yes/No, Y/N, 1/0 on import, any case)
// An empty text is a blank value; spaces around a non-alpha text are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dbhost/field_type.h"
#include "dbhost/value.h"

namespace dbhost::io {

// `text` without the spaces and tabs around it.
std::string_view trimSpaces(std::string_view text);

// The value of `text` as `type`, or nothing when the text is not a value of
// that type (letters in a number, a 13th month, an amount too large).
std::optional<Value> parseFieldText(std::string_view text, const FieldType& type);

// For a text that is not a value of `type` (a number, money or integer),
// how to write it when it is a number written another way: ": write 0.290
// (a point, not a comma, before the decimals)" for "0,290", ": write 12.50
// (no currency sign)" for "$12.50", both readings for "1,234". Empty for
// any other text or type. Comma decimals are never read as numbers.
std::string valueAdvice(std::string_view text, const FieldType& type);

// Appends the text of `value` to `out`; a blank value appends nothing.
void appendFieldText(std::string& out, const Value& value);

}  // namespace dbhost::io
