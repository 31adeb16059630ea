// The SQLite dialect: attached files, ?N parameters and the host's functions
// registered on the connection (query/query_functions.h).
#include <string>

#include "query/query_compiler.h"
#include "query/query_functions.h"
#include "query/sql_dialect.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

using store::quoteIdentifier;

class SqliteDialect final : public SqlDialect {
 public:
  std::string table(int attachment, const std::filesystem::path&) const override {
    return "t" + std::to_string(attachment) + "." + quoteIdentifier(store::kRecordsTable);
  }
  std::string stagedTable(std::string_view staged) const override {
    return std::string(staged) + "." + quoteIdentifier(store::kRecordsTable);
  }
  std::string placeholder(int n, const Value&) const override { return "?" + std::to_string(n); }
  std::string_view alwaysTrue() const override { return "1"; }
  // SQLite orders NULL before every value.
  std::string ascendingBlanksFirst(const std::string& column) const override { return column; }

  // A table's position is its rowid, the order its records are scanned in.
  std::string inPositionOrder(const std::string&) const override { return ""; }

  std::string toReal(const std::string& x) const override { return "CAST(" + x + " AS REAL)"; }
  std::string realPowerOfTen(int n) const override { return "1" + std::string(static_cast<size_t>(n), '0') + ".0"; }
  std::string round(const std::string& x) const override { return "round(" + x + ")"; }
  // substr counts characters of a text, so a value is cut between characters.
  std::string prefix(const std::string& x, int width) const override {
    return "substr(" + x + ", 1, " + std::to_string(width) + ")";
  }
  std::string divide(const std::string& a, const std::string& b) const override {
    return std::string(kDivideFunction) + "(" + a + ", " + b + ")";
  }
  std::string whole(const std::string& x, bool exact, const std::string& message) const override {
    return std::string(kWholeFunction) + "(" + x + ", " + (exact ? "1" : "0") + ", " + message + ")";
  }
  std::string withinMoney(const std::string& units, const std::string& message) const override {
    return std::string(kMoneyFunction) + "(" + units + ", " + message + ")";
  }
  std::string wholeSum(const std::string& x, const std::string& message) const override {
    return std::string(kWholeSumFunction) + "(" + x + ", " + message + ")";
  }
  std::string realSum(const std::string& x) const override { return "total(" + x + ")"; }
};

}  // namespace

const SqlDialect& sqliteDialect() {
  static const SqliteDialect dialect;
  return dialect;
}

}  // namespace dbhost::query
