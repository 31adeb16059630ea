// Field values in the server's text forms.
//
// Column types of the server schema, mirroring the folder store's:
//   alpha   text COLLATE "C", 1..width characters (CHECK); blank is NULL
//   number  double precision
//   money   bigint, ten-thousandths of a unit (exact)
//   integer bigint
//   date    date
//   logical boolean
// Values travel as text, both as bound parameters and in COPY rows, so that
// no value is ever a part of the SQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbhost/field_type.h"
#include "dbhost/value.h"
#include "store/server/pg_connection.h"

namespace dbhost::store::server {

// The column definition of `field` after its quoted name `quotedName`:
// type, collation and the width check of an alpha field.
std::string columnDefinition(const Field& field, const std::string& quotedName);
// The CHECK that keeps column `quotedName` within `field` ("" for a field
// whose column type keeps it): an alpha field's 1..width characters.
std::string columnCheck(const Field& field, const std::string& quotedName);
// The number of each row from 1 in the order `order` (an ORDER BY's keys,
// or "" for the order the rows come in).
std::string rowNumberInOrder(const std::string& order);

// The server type name of `type` as format_type() gives it
// ("text", "double precision", "bigint", "date", "boolean").
std::string_view serverTypeName(const FieldType& type);

// The server text of `value` as field `field` stores it (storedValue:
// alpha fitted, texts parsed, money rounded); nullopt for blank. Throws
// dbhost::Error naming the field when the value cannot be that type or
// cannot be stored (an alpha text with a NUL or not UTF-8).
Param serverText(const Value& value, const Field& field);

// The value of `text`, the server's text of a non-NULL value of `field`.
// Throws store::BrokenValue naming the field when it is not one.
Value valueFromServer(std::string_view text, const Field& field);

// Appends `param` to a COPY text-format row: NULL as \N, backslash, tab,
// line feed and carriage return escaped.
void appendCopyValue(std::string& row, const Param& param);

// The values of one COPY text-format row (without its line break), escapes
// undone; nullopt for \N. Throws dbhost::Error on a broken escape.
std::vector<Param> splitCopyRow(std::string_view row);

}  // namespace dbhost::store::server
