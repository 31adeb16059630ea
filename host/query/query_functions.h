// The SQL functions that compiled queries call, registered on every
// connection that runs a query's statements: division that fails on zero,
// and the checks that keep a whole-number
// result (money, whole numbers) from passing what its field holds. SQLite
// turns an integer that overflows into a real number and casts a real number
// past the 64-bit range to the largest integer; these functions make either
// an error that names the field instead.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace dbhost::query {

// divide(a, b): a / b as a real number; blank when either is blank; an error
// when b is zero.
inline constexpr std::string_view kDivideFunction = "dbhost_divide";
// whole(x, exact, message): x as a 64-bit integer; blank when x is blank. A
// real x is an error with `message` when `exact` (an integer computation
// overflowed) or when it lies outside the 64-bit range; else it is cast as
// SQL's CAST(x AS INTEGER) would.
inline constexpr std::string_view kWholeFunction = "dbhost_whole";
// sum_whole(x, message): the aggregate sum() over integers, an error with
// `message` where the sum passes the 64-bit range.
inline constexpr std::string_view kWholeSumFunction = "dbhost_sum_whole";
// money(units, message): the whole number `units` as an amount of money in
// ten-thousandths; blank when it is blank; an error with `message` when it
// passes what money holds (Money::kMostUnits either way).
inline constexpr std::string_view kMoneyFunction = "dbhost_money";

// Registers the functions on `db`. Throws dbhost::Error when SQLite refuses
// one.
void registerQueryFunctions(sqlite3* db);

}  // namespace dbhost::query
