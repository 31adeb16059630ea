// The storage class a table file keeps each kind of value in: the one place
// that says how a host value becomes an SQLite value. Binding a parameter,
// encoding a record for the page writer and keying a locate map all go
// through it, so a value is stored, compared and found alike on every way.
//
//   blank     NULL
//   alpha     TEXT, its bytes
//   number    REAL (a NaN is NULL, as SQLite stores a bound NaN)
//   money     INTEGER, ten-thousandths of a unit
//   integer   INTEGER
//   date      TEXT 'YYYY-MM-DD'
//   logical   INTEGER 0 or 1
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dbhost/value.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

// Hands `value` to `sink` in its storage class: one call of sink.addNull(),
// sink.addInteger(std::int64_t), sink.addReal(double) or
// sink.addText(std::string_view). The value is taken as it is: to store it
// as a field's type, pass storedValue(value, field).
template <class Sink>
void addInStorageClass(Sink& sink, const Value& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    sink.addNull();
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    sink.addText(std::string_view(*s));
  } else if (const auto* d = std::get_if<double>(&value)) {
    if (std::isnan(*d)) {
      sink.addNull();
    } else {
      sink.addReal(*d);
    }
  } else if (const auto* m = std::get_if<Money>(&value)) {
    sink.addInteger(m->units);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    sink.addInteger(*i);
  } else if (const auto* date = std::get_if<Date>(&value)) {
    const std::string text = displayText(*date);
    sink.addText(std::string_view(text));
  } else {
    sink.addInteger(std::get<bool>(value) ? 1 : 0);
  }
}

// Binds `value` to parameter `index` of `stmt` in its storage class, as it
// is (addInStorageClass): what a table's field holds is bound through
// bindValue, which first gives the value its field's stored form.
void bindInStorageClass(Statement& stmt, int index, const Value& value);

}  // namespace dbhost::store
