// The host's SQL functions as each dialect writes them, run on both
// servers with values at their edges: rounding ties and the doubles next to
// them, the ends of the 64-bit range, division by zero, blanks, sums that
// overflow. Each gives the same value of the same kind on both, or fails on
// both with the host's message. And the values bound in the PostgreSQL
// dialect reach the server as the values they are.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "../store/server/pg_test_server.h"
#include "dbhost/error.h"
#include "query/postgres_dialect.h"
#include "query/query_functions.h"
#include "query/query_params.h"
#include "server_case_runner.h"
#include "store/server/server_values.h"
#include "store/sqlite_db.h"

namespace dbhost::query::testing {
namespace {

namespace pg = store::server;

constexpr const char* kTooLarge = "a value for field X is too large";

// An expression of a dialect over its parameters' placeholders.
using Expr = std::function<std::string(const SqlDialect&, const std::vector<std::string>& p)>;

struct FunctionCase {
  const char* what;
  Expr expr;
  std::vector<Value> args;
  std::string error;  // the message both must fail with; empty when both give a value
};

std::string shortest(double d) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

// The expression's SQL in `d` with the case's values bound, as a statement.
SqlStatement statementIn(const SqlDialect& d, const FunctionCase& c) {
  SqlStatement s;
  std::vector<std::string> p;
  for (size_t i = 0; i < c.args.size(); ++i) p.push_back(d.placeholder(static_cast<int>(i + 1), c.args[i]));
  s.sql = "SELECT " + c.expr(d, p);
  s.params = c.args;
  return s;
}

// "blank", "integer N", "real R", or "error: <message>".
std::string onSqlite(const FunctionCase& c) {
  store::Database db(":memory:", store::Database::Mode::Create);
  registerQueryFunctions(db.raw());
  try {
    const SqlStatement s = statementIn(sqliteDialect(), c);
    store::Statement stmt = db.prepare(s.sql);
    bindParams(stmt, s);
    stmt.step();
    switch (stmt.columnType(0)) {
      case SQLITE_NULL: return "blank";
      case SQLITE_INTEGER: return "integer " + std::to_string(stmt.columnInt(0));
      default: return "real " + shortest(stmt.columnDouble(0));
    }
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

std::string onServer(pg::Connection& conn, const PostgresDialect& d, const FunctionCase& c) {
  const SqlStatement s = statementIn(d, c);
  pg::Params params;
  for (const Value& v : s.params) params.push_back(postgresParamText(v));
  try {
    const pg::Result r = conn.exec(s.sql, params);
    if (r.isNull(0, 0)) return "blank";
    const std::string text(r.text(0, 0));
    constexpr Oid kBigint = 20, kDouble = 701;
    switch (PQftype(r.get(), 0)) {
      case kBigint: return "integer " + text;
      case kDouble: return "real " + shortest(std::stod(text));
      default: return "a value of type " + std::to_string(PQftype(r.get(), 0)) + ": " + text;
    }
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

Expr roundOf() {
  return [](const SqlDialect& d, const auto& p) { return d.round(p[0]); };
}
// Of a real number: an integer computation's whole number takes no message
// on the server, which fails its overflow itself.
Expr wholeOfReal() {
  return [](const SqlDialect& d, const auto& p) { return d.whole(p[0], false, p[1]); };
}
// A whole number of ten-thousandths as money, past what money holds or not.
Expr money() {
  return [](const SqlDialect& d, const auto& p) { return d.withinMoney("CAST(" + p[0] + " AS bigint)", p[1]); };
}
Expr quotient() {
  return [](const SqlDialect& d, const auto& p) { return d.divide(p[0], p[1]); };
}
// A sum over a column of the two values bound, as the select's answer
// writes it.
Expr sumOf(bool whole) {
  return [whole](const SqlDialect& d, const auto& p) {
    const auto row = [&](const std::string& x) { return whole ? "CAST(" + x + " AS bigint)" : d.toReal(x); };
    const std::string sum = whole ? "coalesce(" + d.wholeSum("x", p[2]) + ", 0)" : d.realSum("x");
    return sum + " FROM (SELECT " + row(p[0]) + " AS x UNION ALL SELECT " + row(p[1]) + " AS x) AS v";
  };
}

pg::Connection connectTo(const std::map<std::string, std::string>& env) {
  return connectToTestServer(env, "dialect_functions");
}

TEST(DialectFunctions, GiveTheSameValuesAndErrorsOnBothServers) {
  const auto env = pg::testing::testServer();
  if (!env) GTEST_SKIP() << "no test server: scripts/pg_test_server.sh did not start one (PostgreSQL not installed?)";
  pg::Connection conn = connectTo(*env);
  const PostgresDialect dialect([](const std::filesystem::path&) { return std::string(); }, "", "");
  for (const std::string& setup : dialect.sessionSetup()) conn.exec(setup);

  const Value blank{};
  const Value message{std::string(kTooLarge)};
  const double below2p63 = std::nextafter(9223372036854775808.0, 0.0);
  const std::vector<FunctionCase> cases = {
      {"a half rounds away from zero", roundOf(), {2.5}, ""},
      {"a negative half rounds away from zero", roundOf(), {-2.5}, ""},
      {"the double below a half", roundOf(), {0.49999999999999994}, ""},
      {"just below a half past a thousand", roundOf(), {1234.4999999999998}, ""},
      {"an odd whole number past 2^52", roundOf(), {4503599627370497.0}, ""},
      {"a negative odd whole number past 2^52", roundOf(), {-4503599627370497.0}, ""},
      {"a whole number past 2^63", roundOf(), {1e300}, ""},
      {"a blank", roundOf(), {blank}, ""},
      {"a real is cut toward zero", wholeOfReal(), {2.7, message}, ""},
      {"a negative real is cut toward zero", wholeOfReal(), {-2.7, message}, ""},
      {"the lowest whole number", wholeOfReal(), {-9223372036854775808.0, message}, ""},
      {"the real below 2^63", wholeOfReal(), {below2p63, message}, ""},
      {"2^63 is past the range", wholeOfReal(), {9223372036854775808.0, message}, kTooLarge},
      {"below the range", wholeOfReal(), {-1e19, message}, kTooLarge},
      {"a blank stays blank", wholeOfReal(), {blank, message}, ""},
      {"the most money holds", money(), {Money::kMostUnits, message}, ""},
      {"the least money holds", money(), {-Money::kMostUnits, message}, ""},
      {"past what money holds", money(), {Money::kMostUnits + 1, message}, kTooLarge},
      {"below what money holds", money(), {-Money::kMostUnits - 1, message}, kTooLarge},
      {"blank money", money(), {blank, message}, ""},
      {"a real quotient", quotient(), {std::int64_t{7}, std::int64_t{2}}, ""},
      {"a quotient that does not end", quotient(), {1.0, 3.0}, ""},
      {"division by zero", quotient(), {std::int64_t{1}, std::int64_t{0}}, "division by zero"},
      {"division of a blank by zero", quotient(), {blank, std::int64_t{0}}, ""},
      {"a whole sum", sumOf(true), {std::int64_t{5}, std::int64_t{-7}, message}, ""},
      {"a whole sum skips blanks", sumOf(true), {std::int64_t{5}, blank, message}, ""},
      {"a whole sum of blanks is 0", sumOf(true), {blank, blank, message}, ""},
      {"a whole sum past the range", sumOf(true), {std::int64_t{9223372036854775807}, std::int64_t{1}, message},
       kTooLarge},
      {"a whole sum to the lowest", sumOf(true), {std::int64_t{-9223372036854775807}, std::int64_t{-1}, message}, ""},
      {"a real sum", sumOf(false), {1.5, -4.25}, ""},
      {"a real sum of blanks is 0", sumOf(false), {blank, blank}, ""},
  };
  for (const FunctionCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string lite = onSqlite(c);
    const std::string server = onServer(conn, dialect, c);
    if (c.error.empty()) {
      EXPECT_EQ(lite.rfind("error", 0), std::string::npos) << lite;
      EXPECT_EQ(server, lite);
    } else {
      EXPECT_NE(lite.find(c.error), std::string::npos) << lite;
      EXPECT_NE(server.find(c.error), std::string::npos) << server;
    }
  }
}

// Each value bound in the PostgreSQL dialect reaches the server as the
// value it is: read back as its field's type, it is the same value.
TEST(DialectParameters, ReachTheServerAsTheValuesTheyAre) {
  const auto env = pg::testing::testServer();
  if (!env) GTEST_SKIP() << "no test server: scripts/pg_test_server.sh did not start one (PostgreSQL not installed?)";
  pg::Connection conn = connectTo(*env);
  const PostgresDialect dialect([](const std::filesystem::path&) { return std::string(); }, "", "");
  const std::vector<std::pair<Value, FieldType>> values = {
      {std::string("O'Neil \"x\"; DROP TABLE t; -- \u00e9\u4e2d"), FieldType::alpha(40)},
      {0.1, FieldType::number()},
      {-1.0 / 3.0, FieldType::number()},
      {5e-324, FieldType::number()},
      {1.7976931348623157e308, FieldType::number()},
      {Money{-123456}, FieldType::money()},
      {Money{9223372036854775807}, FieldType::money()},
      {std::int64_t{-9223372036854775807 - 1}, FieldType::parse("I")},
      {Date::fromYmd(1999, 12, 31), FieldType::parse("D")},
      {Date::fromYmd(1, 1, 1), FieldType::parse("D")},
      {true, FieldType::parse("L")},
      {false, FieldType::parse("L")},
  };
  for (const auto& [value, type] : values) {
    SCOPED_TRACE(displayText(value));
    const pg::Result r = conn.exec("SELECT " + dialect.placeholder(1, value), {postgresParamText(value)});
    EXPECT_EQ(pg::valueFromServer(r.text(0, 0), Field{"F", type}), value);
  }
  const pg::Result blank = conn.exec("SELECT CAST(" + dialect.placeholder(1, Value{}) + " AS date)",
                                     {postgresParamText(Value{})});
  EXPECT_TRUE(blank.isNull(0, 0));
}

}  // namespace
}  // namespace dbhost::query::testing
