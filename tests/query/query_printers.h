// How GoogleTest shows the values query tests compare, so that a failure
// prints "$3.0000" or "direct fill" instead of the bytes of the object.
// Found by argument-dependent lookup: each PrintTo is in its type's
// namespace, and a Value (a std::variant) prints its alternative with them;
// printRows shows records of values shortly, a kind mark on each.
#pragma once

#include <cstdint>
#include <iomanip>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "dbhost/value.h"
#include "query/ways/way.h"

namespace dbhost {

// Every digit of the amount, so that amounts that differ in the last place
// show so: "$-12.0000".
inline void PrintTo(const Money& m, std::ostream* os) {
  const std::int64_t whole = m.units / Money::kScale;
  const std::int64_t part = (m.units < 0 ? -m.units : m.units) % Money::kScale;
  *os << "$" << (m.units < 0 && whole == 0 ? "-" : "") << whole << "." << (part < 1000 ? "0" : "")
      << (part < 100 ? "0" : "") << (part < 10 ? "0" : "") << part;
}

inline void PrintTo(const Date& d, std::ostream* os) { *os << "date " << displayText(Value{d}); }

}  // namespace dbhost

namespace dbhost::query {

inline void PrintTo(Way way, std::ostream* os) { *os << wayName(way); }

}  // namespace dbhost::query

namespace dbhost::query::testing {

// One record a line, each value as text ('Ann'), number (3.5), money
// ($0.2900), integer (12i), date, logical (true) or blank, so that values
// of two kinds that show alike differ.
inline void printRows(const std::vector<std::vector<Value>>& rows, std::ostream* os) {
  for (const auto& row : rows) {
    *os << "\n    ";
    for (size_t i = 0; i < row.size(); ++i) {
      *os << (i ? " | " : "");
      std::visit(
          [os](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) *os << "blank";
            else if constexpr (std::is_same_v<T, std::string>) *os << std::quoted(v, '\'');
            else if constexpr (std::is_same_v<T, std::int64_t>) *os << v << "i";
            else if constexpr (std::is_same_v<T, bool>) *os << (v ? "true" : "false");
            else if constexpr (std::is_same_v<T, double>) *os << std::setprecision(17) << v;
            else PrintTo(v, os);
          },
          row[i]);
    }
  }
}

}  // namespace dbhost::query::testing
