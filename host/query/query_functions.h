// The SQL functions that compiled queries call, registered on every
// connection that runs a query's statements: division that fails on zero, the
// rank of a scan in position order, and the checks that keep a whole-number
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
// rank(p): 1, 2, 3, ... on successive calls within one statement; notes when
// a call's p is not greater than the previous call's, i.e. when rows did not
// arrive in ascending order of p.
inline constexpr std::string_view kRankFunction = "dbhost_rank";
// whole(x, exact, message): x as a 64-bit integer; blank when x is blank. A
// real x is an error with `message` when `exact` (an integer computation
// overflowed) or when it lies outside the 64-bit range; else it is cast as
// SQL's CAST(x AS INTEGER) would.
inline constexpr std::string_view kWholeFunction = "dbhost_whole";
// sum_whole(x, message): the aggregate sum() over integers, an error with
// `message` where the sum passes the 64-bit range.
inline constexpr std::string_view kWholeSumFunction = "dbhost_sum_whole";

// State of kRankFunction over one statement.
struct RankState {
  std::int64_t count = 0;
  std::int64_t last = 0;
  bool outOfOrder = false;
};

// Registers the functions on `db`; kRankFunction only with a `rankState`
// (null where no statement numbers records). Throws dbhost::Error when SQLite
// refuses one.
void registerQueryFunctions(sqlite3* db, RankState* rankState);

}  // namespace dbhost::query
