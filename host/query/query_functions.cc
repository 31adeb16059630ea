#include "query/query_functions.h"

#include <string>

#include "dbhost/error.h"
#include "dbhost/value.h"

namespace dbhost::query {

namespace {

void divide(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const double b = sqlite3_value_double(argv[1]);
  if (b == 0) {
    sqlite3_result_error(ctx, "division by zero", -1);
    return;
  }
  sqlite3_result_double(ctx, sqlite3_value_double(argv[0]) / b);
}

void failWith(sqlite3_context* ctx, sqlite3_value* message) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(message));
  sqlite3_result_error(ctx, text ? text : "a value is too large for its field", -1);
}

// The range of a 64-bit integer as doubles: [-2^63, 2^63).
constexpr double kLowest = -9223372036854775808.0;
constexpr double kPastHighest = 9223372036854775808.0;

void whole(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: sqlite3_result_null(ctx); return;
    case SQLITE_INTEGER: sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0])); return;
    default: break;
  }
  const double x = sqlite3_value_double(argv[0]);
  // NaN fails both comparisons.
  if (sqlite3_value_int(argv[1]) != 0 || !(x >= kLowest && x < kPastHighest)) {
    failWith(ctx, argv[2]);
    return;
  }
  sqlite3_result_int64(ctx, static_cast<std::int64_t>(x));
}

void money(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: sqlite3_result_null(ctx); return;
    case SQLITE_INTEGER: {
      const std::int64_t units = sqlite3_value_int64(argv[0]);
      if (units >= -Money::kMostUnits && units <= Money::kMostUnits) {
        sqlite3_result_int64(ctx, units);
        return;
      }
      break;
    }
    default: break;
  }
  failWith(ctx, argv[1]);
}

// Sum of the integers so far; a real value turns it into a real sum, as
// sum() does.
struct WholeSum {
  std::int64_t sum = 0;
  double real = 0;
  bool any = false;
  bool isReal = false;
  bool overflowed = false;
};

void wholeSumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* s = static_cast<WholeSum*>(sqlite3_aggregate_context(ctx, sizeof(WholeSum)));
  if (!s) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  const int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL || s->overflowed) return;
  s->any = true;
  if (type == SQLITE_INTEGER && !s->isReal) {
    if (__builtin_add_overflow(s->sum, sqlite3_value_int64(argv[0]), &s->sum)) {
      s->overflowed = true;
      failWith(ctx, argv[1]);
    }
    return;
  }
  if (!s->isReal) s->real = static_cast<double>(s->sum);
  s->isReal = true;
  s->real += sqlite3_value_double(argv[0]);
}

void wholeSumFinal(sqlite3_context* ctx) {
  auto* s = static_cast<WholeSum*>(sqlite3_aggregate_context(ctx, 0));
  if (!s || !s->any || s->overflowed) {
    sqlite3_result_null(ctx);
  } else if (s->isReal) {
    sqlite3_result_double(ctx, s->real);
  } else {
    sqlite3_result_int64(ctx, s->sum);
  }
}

}  // namespace

void registerQueryFunctions(sqlite3* db) {
  const auto name = [](std::string_view n) { return std::string(n); };
  constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  if (sqlite3_create_function_v2(db, name(kDivideFunction).c_str(), 2, kPure, nullptr, divide, nullptr, nullptr,
                                 nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, name(kWholeFunction).c_str(), 3, kPure, nullptr, whole, nullptr, nullptr,
                                 nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, name(kMoneyFunction).c_str(), 2, kPure, nullptr, money, nullptr, nullptr,
                                 nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, name(kWholeSumFunction).c_str(), 2, kPure, nullptr, nullptr, wholeSumStep,
                                 wholeSumFinal, nullptr) != SQLITE_OK) {
    throw Error("cannot register the query's SQL functions");
  }
}

}  // namespace dbhost::query
