// The SQL dialect a compiled query is written in: every place where the
// servers that run a query's plain statements write the same meaning
// differently. The SQL builder (query/query_sql_builder.h) and the compiler
// ask the dialect and write nothing of their own there, so that one query
// compiles to the same records on either server.
//
// SQLite (sqliteDialect()) is the dialect of the folder store: tables are
// the attached files t0, t1, ... and the staged files attached as `answer`
// and `byproduct`; the host's functions are registered on the connection
// (query/query_functions.h). PostgreSQL (query/postgres_dialect.h) names
// tables by schema, numbers its parameters $1, $2, ... and writes the host's
// functions as its own SQL, with the few that must fail with the host's
// message made on the session first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/value.h"

namespace dbhost::query {

class SqlDialect {
 public:
  virtual ~SqlDialect() = default;

  // The SQL name of the records of the table `file`, attached as the
  // query's `attachment`th table.
  virtual std::string table(int attachment, const std::filesystem::path& file) const = 0;
  // The SQL name of the records of a staged table (kAnswerSchema or
  // kByproductSchema of query/query_compiler.h).
  virtual std::string stagedTable(std::string_view staged) const = 0;
  // The placeholder of the `n`th bound parameter (from 1), bound to `v`.
  virtual std::string placeholder(int n, const Value& v) const = 0;
  // A condition that always holds, to which " AND <test>" is appended.
  virtual std::string_view alwaysTrue() const = 0;
  // `column` as a key of an ascending ORDER BY with blanks first.
  virtual std::string ascendingBlanksFirst(const std::string& column) const = 0;
  // The number of each record from 1 in the order `order` (an ORDER BY's
  // keys, or "" for the order the records come in).
  virtual std::string rowNumber(const std::string& order) const {
    return "row_number() OVER (" + (order.empty() ? "" : "ORDER BY " + order) + ")";
  }

  // What makes a subquery's LIMIT 1 take the first matching record in
  // position order, `positions` being the position columns of its tables:
  // "" where the server's scan already visits them so, " ORDER BY ..."
  // where it may not.
  virtual std::string inPositionOrder(const std::string& positions) const = 0;

  // `x` as a real number.
  virtual std::string toReal(const std::string& x) const = 0;
  // The real number 10^n written as a constant.
  virtual std::string realPowerOfTen(int n) const = 0;
  // `x` rounded to a whole number, halves away from zero, as a real number.
  virtual std::string round(const std::string& x) const = 0;
  // The first `width` characters of the text `x`.
  virtual std::string prefix(const std::string& x, int width) const = 0;
  // a / b as a real number; blank when either is blank; the error "division
  // by zero" when b is zero.
  virtual std::string divide(const std::string& a, const std::string& b) const = 0;
  // Whether whole() of an `exact` value takes the message parameter.
  virtual bool wholeTakesMessage(bool /*exact*/) const { return true; }
  // `x` as a 64-bit integer; blank when `x` is blank; an error with the text
  // of the parameter `message` (a placeholder) when `x` lies outside the
  // 64-bit range. `exact`: `x` is integer arithmetic.
  virtual std::string whole(const std::string& x, bool exact, const std::string& message) const = 0;
  // The whole number `units` (ten-thousandths, from whole() or wholeSum())
  // as an amount of money; blank when it is blank; an error with `message`
  // when it passes what money holds (Money::kMostUnits either way), so that
  // a query never stores an amount the store would refuse to read.
  virtual std::string withinMoney(const std::string& units, const std::string& message) const = 0;
  // The sum of the whole numbers of `x` over a group, blank over no values;
  // an error with `message` when it passes the 64-bit range.
  virtual std::string wholeSum(const std::string& x, const std::string& message) const = 0;
  // The sum of the real numbers of `x` over a group, 0 over no values.
  virtual std::string realSum(const std::string& x) const = 0;

  // Statements a session runs before the query's statements, making what
  // they call; running them again on the same session is harmless. None
  // for SQLite, whose functions are registered on each connection.
  virtual std::vector<std::string> sessionSetup() const { return {}; }
};

// The dialect of SQLite, the folder store's: the SQL the compiler has
// always written.
const SqlDialect& sqliteDialect();

}  // namespace dbhost::query
