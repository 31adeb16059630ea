// Sort keys: byte strings whose memcmp order is the order in which a sort
// puts the records. A key is the encoding of each sort field in turn, then
// the record's old position, so that records with equal fields keep their
// order and no two keys are equal.
//
// The order is that of SQLite's ORDER BY on the stored columns: a blank
// (NULL) first, then numbers by value (-0.0 equal to 0.0), then text in the
// binary collation (bytes, a prefix first). Each field is encoded by the
// stored type of its field type (alpha and date TEXT, number REAL, money,
// integer and logical INTEGER):
//   blank     0x00                       (text: 0x00 0x00)
//   INTEGER   0x01, then 8 bytes big-endian with the sign bit flipped
//   REAL      0x01, then the IEEE bits big-endian, negatives inverted
//   TEXT      the bytes with 0x00 as 0x01 0x01 and 0x01 as 0x01 0x02,
//             ended by 0x00 0x01
// so every field's encoding ends where it is decided, and a text never needs
// a leading tag byte (a text key starts with its first character).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "dbhost/field_type.h"

namespace dbhost::store {

// Appends the key of a blank value of a field stored as `type`.
void appendBlankKey(std::string& key, const FieldType& type);
void appendIntegerKey(std::string& key, std::int64_t value);
void appendRealKey(std::string& key, double value);
void appendTextKey(std::string& key, std::string_view text);
// The old position, the last part of every key.
void appendPositionKey(std::string& key, std::int64_t position);

// Appends the key of column `column` of `stmt`'s current row, a field stored
// as `type`. Returns false (appending nothing) when the stored value is not
// of the type's storage class, which a table file made by this host never
// holds: the caller refuses to sort it rather than guess an order.
bool appendColumnSortKey(std::string& key, sqlite3_stmt* stmt, int column, const FieldType& type);

}  // namespace dbhost::store
