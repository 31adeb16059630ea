#include "query/query_connection.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/parallel.h"
#include "query/query_functions.h"
#include "query/query_params.h"

namespace dbhost::query {

namespace {

void attach(store::Database& db, const std::filesystem::path& file, const std::string& schema) {
  // The file name is a bound value; the schema name is the runner's own.
  store::Statement stmt = db.prepare("ATTACH DATABASE ?1 AS " + store::quoteIdentifier(schema));
  stmt.bindText(1, file.string());
  stmt.run();
}

}  // namespace

int shareOf(int jobs) {
  jobs = std::max(jobs, 1);
  return (parallel::poolThreads() + jobs - 1) / jobs;
}

store::Database openQueryConnection(const CompiledQuery& q, int cacheKiB, int sortHelpers,
                                    const std::vector<FunctionRegistrar>& extra) {
  store::Database db(":memory:", store::Database::Mode::Create);
  registerQueryFunctions(db.raw());
  for (const FunctionRegistrar& add : extra) add(db.raw());
  // Sorts (GROUP BY, windows) share their work with helper threads. The
  // sorter sizes its in-memory runs by the main database's cache: small runs
  // stay in the processor's caches and are merged from temporary files, which
  // is faster than one large run and keeps memory flat on a large table.
  db.exec("PRAGMA threads = " + std::to_string(sortHelpers) + "; PRAGMA main.cache_size = -512");
  for (size_t i = 0; i < q.tables.size(); ++i) {
    const std::string schema = "t" + std::to_string(i);
    attach(db, q.tables[i], schema);
    db.exec("PRAGMA " + schema + ".cache_size = -" + std::to_string(cacheKiB));
  }
  return db;
}

void attachStaged(store::Database& db, const store::StagedTable& staged, std::string_view schema) {
  const std::string s(schema);
  attach(db, staged.path(), s);
  store::journalOff(db, s);
  db.exec("PRAGMA " + s + ".synchronous = OFF; PRAGMA " + s + ".cache_size = -16384");
}

void runStatement(store::Database& db, const SqlStatement& s) {
  store::Statement stmt = db.prepare(s.sql);
  bindParams(stmt, s);
  stmt.run();
}

}  // namespace dbhost::query
