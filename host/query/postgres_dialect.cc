#include "query/postgres_dialect.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "query/query_compiler.h"
#include "store/server/server_values.h"

namespace dbhost::query {

namespace {

// The functions the statements call by name, made in the session's
// temporary schema: they live as long as the connection and no other
// session sees them. Their bodies resolve names in the server's own
// catalog only, whatever the session's search path holds.
constexpr std::string_view kWholeOfReal = "pg_temp.dbhost_whole";
constexpr std::string_view kFitSum = "pg_temp.dbhost_fit_sum";
constexpr std::string_view kWithinMoney = "pg_temp.dbhost_money";

// A real number cast into the 64-bit range or the host's message, as the
// folder store's function does: NaN and values past the range fail,
// others are cut toward zero.
constexpr std::string_view kWholeOfRealSql = R"(CREATE OR REPLACE FUNCTION pg_temp.dbhost_whole(x double precision, message text)
RETURNS bigint LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $body$
BEGIN
  IF x IS NULL THEN RETURN NULL; END IF;
  -- NaN orders after every number here, so it fails the upper bound.
  IF NOT (x >= -9223372036854775808::double precision AND x < 9223372036854775808::double precision) THEN
    RAISE EXCEPTION USING MESSAGE = message, ERRCODE = '22003';
  END IF;
  RETURN trunc(x)::bigint;
END
$body$)";

// A sum of whole numbers (numeric: it never overflows) back into 64 bits,
// or the host's message.
constexpr std::string_view kFitSumSql = R"(CREATE OR REPLACE FUNCTION pg_temp.dbhost_fit_sum(x numeric, message text)
RETURNS bigint LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $body$
BEGIN
  IF x IS NULL THEN RETURN NULL; END IF;
  IF x < -9223372036854775808 OR x > 9223372036854775807 THEN
    RAISE EXCEPTION USING MESSAGE = message, ERRCODE = '22003';
  END IF;
  RETURN x::bigint;
END
$body$)";

// A whole number of ten-thousandths as an amount of money, or the host's
// message past what money holds.
std::string withinMoneySql() {
  const std::string most = std::to_string(Money::kMostUnits);
  return "CREATE OR REPLACE FUNCTION pg_temp.dbhost_money(x bigint, message text)\n"
         "RETURNS bigint LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog AS $body$\n"
         "BEGIN\n"
         "  IF x < -" + most + " OR x > " + most + " THEN\n"
         "    RAISE EXCEPTION USING MESSAGE = message, ERRCODE = '22003';\n"
         "  END IF;\n"
         "  RETURN x;\n"
         "END\n"
         "$body$";
}

// The server type a bound value is read as; none for a blank.
std::string_view typeOf(const Value& v) {
  struct Type {
    std::string_view operator()(std::monostate) const { return {}; }
    std::string_view operator()(const std::string&) const { return "text"; }
    std::string_view operator()(double) const { return "double precision"; }
    std::string_view operator()(Money) const { return "bigint"; }  // ten-thousandths
    std::string_view operator()(std::int64_t) const { return "bigint"; }
    std::string_view operator()(Date) const { return "date"; }
    std::string_view operator()(bool) const { return "boolean"; }
  };
  return std::visit(Type{}, v);
}

}  // namespace

PostgresDialect::PostgresDialect(TableNamer tableName, std::string answerTable, std::string byproductTable)
    : tableName_(std::move(tableName)), answerTable_(std::move(answerTable)), byproductTable_(std::move(byproductTable)) {}

std::string PostgresDialect::table(int, const std::filesystem::path& file) const { return tableName_(file); }

std::string PostgresDialect::stagedTable(std::string_view staged) const {
  return staged == kAnswerSchema ? answerTable_ : byproductTable_;
}

// A blank stays untyped, so that it takes the type of where it goes.
std::string PostgresDialect::placeholder(int n, const Value& v) const {
  const std::string_view type = typeOf(v);
  return type.empty() ? "$" + std::to_string(n) : "CAST($" + std::to_string(n) + " AS " + std::string(type) + ")";
}

std::string PostgresDialect::realPowerOfTen(int n) const {
  return "CAST(1" + std::string(static_cast<size_t>(n), '0') + " AS double precision)";
}

// SQLite's round(): a real past 2^52 has no fraction and stays as it is;
// else the magnitude plus one half, cut toward zero, in double precision.
// The server's own round() of a real breaks ties to even.
std::string PostgresDialect::round(const std::string& x) const {
  const std::string r = "CAST(" + x + " AS double precision)";
  return "(CASE WHEN abs(" + r + ") > 4503599627370496 THEN " + r + " WHEN " + r + " < 0 THEN -trunc(0.5 - " + r +
         ") ELSE trunc(" + r + " + 0.5) END)";
}

std::string PostgresDialect::rowNumber(const std::string& order) const {
  return store::server::rowNumberInOrder(order);
}

std::string PostgresDialect::prefix(const std::string& x, int width) const {
  return "substr(" + x + ", 1, " + std::to_string(width) + ")";
}

// The server's division of reals fails on zero with "division by zero" and
// gives blank for a blank, as the folder store's function does.
std::string PostgresDialect::divide(const std::string& a, const std::string& b) const {
  return "(CAST(" + a + " AS double precision) / CAST(" + b + " AS double precision))";
}

// Integer arithmetic stays in 64 bits, where the server fails on overflow
// itself.
std::string PostgresDialect::whole(const std::string& x, bool exact, const std::string& message) const {
  if (exact) return "CAST(" + x + " AS bigint)";
  return std::string(kWholeOfReal) + "(CAST(" + x + " AS double precision), " + message + ")";
}

std::string PostgresDialect::withinMoney(const std::string& units, const std::string& message) const {
  return std::string(kWithinMoney) + "(" + units + ", " + message + ")";
}

std::string PostgresDialect::wholeSum(const std::string& x, const std::string& message) const {
  return std::string(kFitSum) + "(sum(" + x + "), " + message + ")";
}

std::vector<std::string> PostgresDialect::sessionSetup() const {
  return {std::string(kWholeOfRealSql), std::string(kFitSumSql), withinMoneySql()};
}

std::optional<std::string> postgresParamText(const Value& v) {
  struct Text {
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(const std::string& s) const { return s; }
    std::optional<std::string> operator()(double d) const {
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest text that reads back as `d`
      return std::string(buf, r.ptr);
    }
    std::optional<std::string> operator()(Money m) const { return std::to_string(m.units); }
    std::optional<std::string> operator()(std::int64_t i) const { return std::to_string(i); }
    std::optional<std::string> operator()(Date d) const {
      int y = 0;
      unsigned m = 0, day = 0;
      d.toYmd(y, m, day);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, day);
      return std::string(buf);
    }
    std::optional<std::string> operator()(bool b) const { return std::string(b ? "true" : "false"); }
  };
  return std::visit(Text{}, v);
}

}  // namespace dbhost::query
