#include "query/query_runner.h"

#include <memory>
#include <optional>
#include <set>
#include <variant>

#include "dbhost/error.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

// divide(a, b): a / b as a real number; blank when either is blank; an error
// when b is zero, so that a division by zero fails the query.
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

void bindParam(store::Statement& stmt, int index, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          stmt.bindNull(index);
        } else if constexpr (std::is_same_v<T, std::string>) {
          stmt.bindText(index, x);
        } else if constexpr (std::is_same_v<T, double>) {
          stmt.bindDouble(index, x);
        } else if constexpr (std::is_same_v<T, Money>) {
          stmt.bindInt(index, x.units);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          stmt.bindInt(index, x);
        } else if constexpr (std::is_same_v<T, Date>) {
          int y = 0;
          unsigned m = 0, d = 0;
          x.toYmd(y, m, d);
          char text[16];
          std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, m, d);
          stmt.bindText(index, text);
        } else {
          stmt.bindInt(index, x ? 1 : 0);
        }
      },
      v);
}

void attach(store::Database& db, const std::filesystem::path& file, const std::string& schema) {
  // The file name is a bound value; the schema name is the runner's own.
  store::Statement stmt = db.prepare("ATTACH DATABASE ?1 AS " + store::quoteIdentifier(schema));
  stmt.bindText(1, file.string());
  stmt.run();
}

}  // namespace

RunResult QueryRunner::run(const CompiledQuery& q, const std::string& answerName) {
  const auto fail = [&](const std::string& what) { return Error("query " + answerName + ": " + what); };
  try {
    std::set<std::filesystem::path> written{q.answerFile.parent_path()};
    if (!q.byproductFile.empty()) written.insert(q.byproductFile.parent_path());
    if (q.targetTable >= 0) written.insert(q.tables[static_cast<size_t>(q.targetTable)].parent_path());
    for (const auto& dir : written) catalog_.locks().forWrite(dir);
    for (const auto& file : q.tables) {
      if (!written.count(file.parent_path())) catalog_.locks().forRead(file.parent_path());
    }

    store::StagedTable answer(q.answerFile, q.answerSchema);
    std::unique_ptr<store::StagedTable> byproduct;
    if (!q.byproductFile.empty()) byproduct = std::make_unique<store::StagedTable>(q.byproductFile, q.byproductSchema);

    RunResult result;
    {
      store::Database db(":memory:", store::Database::Mode::Create);
      if (sqlite3_create_function_v2(db.raw(), std::string(kDivideFunction).c_str(), 2,
                                     SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, divide, nullptr, nullptr,
                                     nullptr) != SQLITE_OK) {
        throw Error("cannot register the division function");
      }
      db.exec("PRAGMA temp_store = MEMORY");
      for (size_t i = 0; i < q.tables.size(); ++i) {
        const std::string schema = "t" + std::to_string(i);
        attach(db, q.tables[i], schema);
        db.exec("PRAGMA " + schema + ".cache_size = -65536");
      }
      // The staged files are thrown away on failure, so they need no journal.
      attach(db, answer.path(), std::string(kAnswerSchema));
      db.exec("PRAGMA answer.journal_mode = OFF; PRAGMA answer.synchronous = OFF");
      if (byproduct) {
        attach(db, byproduct->path(), std::string(kByproductSchema));
        db.exec("PRAGMA byproduct.journal_mode = OFF; PRAGMA byproduct.synchronous = OFF");
      }

      store::Transaction tx(db);
      for (size_t i = 0; i < q.statements.size(); ++i) {
        const SqlStatement& s = q.statements[i];
        store::Statement stmt = db.prepare(s.sql);
        for (size_t p = 0; p < s.params.size(); ++p) bindParam(stmt, static_cast<int>(p + 1), s.params[p]);
        stmt.run();
        if (static_cast<int>(i) == q.countStatement) result.affectedRecords = db.changes();
      }
      store::Statement count = db.prepare("SELECT count(*) FROM answer." + store::quoteIdentifier(store::kRecordsTable));
      count.step();
      result.answerRecords = count.columnInt(0);
      count = store::Statement();
      tx.commit();
    }
    // The changes are committed; the staged tables take their places.
    if (byproduct) byproduct->commit();
    answer.commit();
    return result;
  } catch (const Error& e) {
    throw fail(e.what());
  }
}

}  // namespace dbhost::query
