// The PostgreSQL dialect of a compiled query: tables by schema-qualified
// quoted names, typed $N parameters whose values travel as text, blanks
// ordered first ascending, and the host's functions as the server's SQL:
// rounding halves away from zero and real division as expressions, the
// checks that fail with the host's message as functions the session makes
// in its own temporary schema first (sessionSetup()).
//
// How a value lands differs from SQLite in two places only: an integer
// computation that passes the 64-bit range fails with the server's own
// "bigint out of range" rather than the message naming the field, and a
// sum of real numbers adds them in the server's order without SQLite's
// compensated summation, so the last bits of a sum of non-integers may
// differ.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "dbhost/value.h"
#include "query/sql_dialect.h"

namespace dbhost::query {

class PostgresDialect final : public SqlDialect {
 public:
  // Gives the SQL name ("schema"."NAME.DB", quoted) of a table file.
  using TableNamer = std::function<std::string(const std::filesystem::path& file)>;

  // REQUIRES: `answerTable` and `byproductTable` are quoted, qualified
  // names of the staged tables the caller made with the compiled query's
  // answer and by-product schemas.
  PostgresDialect(TableNamer tableName, std::string answerTable, std::string byproductTable);

  std::string table(int attachment, const std::filesystem::path& file) const override;
  std::string stagedTable(std::string_view staged) const override;
  std::string placeholder(int n, const Value& v) const override;
  std::string_view alwaysTrue() const override { return "true"; }
  std::string ascendingBlanksFirst(const std::string& column) const override { return column + " NULLS FIRST"; }
  std::string rowNumber(const std::string& order) const override;

  // A table's rows lie in the order they were last written, not by position.
  std::string inPositionOrder(const std::string& positions) const override { return " ORDER BY " + positions; }

  std::string toReal(const std::string& x) const override { return "CAST(" + x + " AS double precision)"; }
  std::string realPowerOfTen(int n) const override;
  std::string round(const std::string& x) const override;
  std::string prefix(const std::string& x, int width) const override;
  std::string divide(const std::string& a, const std::string& b) const override;
  bool wholeTakesMessage(bool exact) const override { return !exact; }
  std::string whole(const std::string& x, bool exact, const std::string& message) const override;
  std::string withinMoney(const std::string& units, const std::string& message) const override;
  std::string wholeSum(const std::string& x, const std::string& message) const override;
  std::string realSum(const std::string& x) const override { return "coalesce(sum(" + x + "), 0)"; }
  std::vector<std::string> sessionSetup() const override;

 private:
  TableNamer tableName_;
  std::string answerTable_, byproductTable_;
};

// The server's text of a bound value in its stored form (money as its
// ten-thousandths, a date as YYYY-MM-DD, a logical as true or false, a
// real number exactly); nullopt for a blank.
std::optional<std::string> postgresParamText(const Value& v);

}  // namespace dbhost::query
