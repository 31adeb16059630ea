#include "query/server_query_runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "dbhost/error.h"
#include "query/postgres_dialect.h"
#include "query/query_compiler.h"
#include "query/ways/server_fill.h"
#include "query/ways/server_rewrite.h"
#include "store/server/server_error.h"
#include "store/server/server_schema.h"
#include "store/server/writer_lock.h"

namespace dbhost::query {

namespace {

namespace fs = std::filesystem;
namespace pg = store::server;

pg::Params boundValues(const SqlStatement& s) {
  pg::Params params;
  for (const Value& v : s.params) params.push_back(postgresParamText(v));
  return params;
}

// What a failed statement says to the user. A value the statements refuse
// (class 22: a division by zero, a number past its field, whose message
// the host's own functions wrote) is told in the server's words; the rest
// in the server layers' words, naming the alias.
std::string failureText(const Error& e) {
  if (const auto* server = dynamic_cast<const pg::ServerError*>(&e)) {
    if (server->sqlstate().starts_with("22") && !server->detail().empty()) return server->detail();
  }
  return e.what();
}

void trace(const std::string& answerName, const RunResult& result, const std::string& alias,
           std::chrono::steady_clock::time_point started) {
  const char* on = std::getenv("DBHOST_TRACE_SQL");
  if (!on || !*on) return;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "dbhost: plan %s: %s, %.3f ms, on server alias %s\n", answerName.c_str(),
               describeWays(result.ways).c_str(), ms, alias.c_str());
  for (const std::string& reason : result.reasons) std::fprintf(stderr, "dbhost: way %s: %s\n", answerName.c_str(), reason.c_str());
}

}  // namespace

std::optional<ServerQueryRunner::Staged> ServerQueryRunner::rewriteTarget(
    pg::Connection& conn, const CheckedQuery& checked, const CompiledQuery& q, const SqlDialect& dialect,
    const std::string& scratch, const pg::WriterLock& scratchLock, long long matching,
    std::vector<std::string>& reasons) const {
  const std::string step = "statement " + std::to_string(q.countStatement + 1) + ": ";
  if (!switches_.on(Way::Rewrite)) {
    reasons.push_back(step + "not rewrite: switched off");
    return std::nullopt;
  }
  const fs::path file = q.tables[static_cast<size_t>(q.targetTable)];
  const long long records = std::stoll(std::string(
      conn.exec("SELECT count(*) FROM " + conn.quoteName(file.parent_path().string()) + "." +
                conn.quoteName(file.filename().string()))
          .text(0, 0)));
  const Fit fit = serverRewriteFit(matching, records, switches_.tuning.serverRewriteShare);
  reasons.push_back(step + (fit.applies ? "rewrite: " : "not rewrite: ") + fit.why);
  if (!fit.applies) return std::nullopt;
  Staged target{.file = file};
  makeServerRewrite(scratchLock, scratch, target.name, checked, dialect);
  return target;
}

std::optional<ServerQueryRunner::Staged> ServerQueryRunner::copyIntoEmptyTarget(
    pg::Connection& conn, const CompiledQuery& q, const std::string& scratch, const std::string& inserted,
    const pg::WriterLock& scratchLock, std::vector<std::string>& reasons) const {
  const std::string step = "statement " + std::to_string(q.countStatement + 1) + ": ";
  if (!switches_.on(Way::Copy)) {
    reasons.push_back(step + "not copy: switched off");
    return std::nullopt;
  }
  const fs::path file = q.tables[static_cast<size_t>(q.targetTable)];
  const bool empty = conn.exec("SELECT NOT EXISTS (SELECT 1 FROM " + conn.quoteName(file.parent_path().string()) +
                               "." + conn.quoteName(file.filename().string()) + ")")
                         .text(0, 0) == "t";
  if (!empty) {
    reasons.push_back(step + "not copy: the target holds records: they are appended to");
    return std::nullopt;
  }
  reasons.push_back(step + "copy: the target is empty: made anew as a copy of INSERTED.DB");
  Staged target{.file = file};
  pg::ServerSchema(conn, scratch).createStagedAs(scratchLock, target.name, q.byproductSchema, "SELECT * FROM " + inserted,
                                                 {});
  return target;
}

std::optional<std::int64_t> ServerQueryRunner::makeStaged(std::vector<PendingTable>& pending, const SqlStatement& s,
                                                          const std::string& scratch, pg::ServerSchema& scratchTables,
                                                          const pg::WriterLock& scratchLock) const {
  PendingTable* filled = nullptr;
  for (PendingTable& table : pending) {
    if (table.made || s.sql.find(table.quoted) == std::string::npos) continue;
    table.made = true;
    if (!filled && switches_.on(Way::DirectFill) && s.sql.starts_with("INSERT INTO " + table.quoted + "(")) {
      filled = &table;
      continue;
    }
    scratchTables.createStaged(scratchLock, table.staged->name, *table.schema);
  }
  if (!filled) return std::nullopt;
  const std::optional<std::int64_t> rows =
      fillByCreate(scratchLock, scratch, filled->staged->name, *filled->schema, s.sql, boundValues(s));
  if (!rows) scratchTables.createStaged(scratchLock, filled->staged->name, *filled->schema);
  return rows;
}

RunResult ServerQueryRunner::run(const CheckedQuery& checked) {
  const auto started = std::chrono::steady_clock::now();
  try {
    store_.lockForWrite();
    const pg::WriterLock& aliasLock = store_.holdWriter();
    pg::Connection& conn = store_.connection();
    const std::string& scratch = store_.scratchSchema();
    // Another query of the user's, on another alias of the server, waits
    // for this one rather than failing: the scratch schema is the user's
    // private directory there, not an alias's.
    const pg::WriterLock scratchLock(conn, scratch, /*wait=*/true);

    const auto quoted = [&](const fs::path& schema, const std::string& name) {
      return conn.quoteName(schema.string()) + "." + conn.quoteName(name);
    };
    const Staged answer{.file = checked.answerFile};
    const Staged byproduct{.file = checked.byproductFile};
    const bool hasByproduct = checked.kind != QueryKind::Select;
    const PostgresDialect dialect([&](const fs::path& file) { return quoted(file.parent_path(), file.filename().string()); },
                                  quoted(scratch, answer.name), hasByproduct ? quoted(scratch, byproduct.name) : "");
    const CompiledQuery q = compileQuery(checked, dialect);

    pg::Transaction tx(conn);
    for (const std::string& setup : dialect.sessionSetup()) conn.exec(setup);
    pg::ServerSchema scratchTables(conn, scratch);
    // The staged tables are made by the first statement that names them: one
    // that fills it makes it from its SELECT (ways/server_fill.h), any other
    // finds it made empty. An insert's answer is made at the end as a copy
    // of INSERTED.DB.
    std::vector<PendingTable> pending;
    if (!q.answerIsByproduct) pending.push_back({quoted(scratch, answer.name), &answer, &q.answerSchema});
    if (hasByproduct) pending.push_back({quoted(scratch, byproduct.name), &byproduct, &q.byproductSchema});

    RunResult result;
    // The target made anew in the scratch schema in place of the statement
    // that changes it (countStatement): a change's when most of its records
    // change, an insert's into an empty target as a copy of INSERTED.DB.
    std::optional<Staged> madeAnew;
    Way madeBy = Way::Plain;
    long long made = 0;  // the records it inserts or changes
    for (size_t i = 0; i < q.statements.size(); ++i) {
      if (madeAnew && static_cast<int>(i) == q.countStatement) {
        result.affectedRecords = made;
        result.ways.push_back(madeBy);
        continue;
      }
      std::int64_t changed = 0;
      if (const std::optional<std::int64_t> filled =
              makeStaged(pending, q.statements[i], scratch, scratchTables, scratchLock)) {
        changed = *filled;
        result.ways.push_back(Way::DirectFill);
      } else {
        changed = conn.exec(q.statements[i].sql, boundValues(q.statements[i])).changed();
        result.ways.push_back(Way::Plain);
      }
      if (static_cast<int>(i) == q.countStatement) result.affectedRecords = changed;
      if (i != 0 || q.countStatement != 1) continue;
      // The first statement copies the records that match into CHANGED.DB,
      // or fills INSERTED.DB with the new records.
      made = changed;
      if (checked.kind == QueryKind::Change) {
        madeAnew = rewriteTarget(conn, checked, q, dialect, scratch, scratchLock, made, result.reasons);
        madeBy = Way::Rewrite;
      } else if (checked.kind == QueryKind::Insert) {
        madeAnew = copyIntoEmptyTarget(conn, q, scratch, quoted(scratch, byproduct.name), scratchLock,
                                       result.reasons);
        madeBy = Way::Copy;
      }
    }
    for (const PendingTable& table : pending) {
      if (!table.made) scratchTables.createStaged(scratchLock, table.staged->name, *table.schema);
    }
    // An insert's answer holds exactly the records of INSERTED.DB.
    if (q.answerIsByproduct) {
      scratchTables.createStagedAs(scratchLock, answer.name, q.answerSchema,
                                   "SELECT * FROM " + quoted(scratch, byproduct.name), {});
    }
    result.answerRecords = q.answerIsByproduct
                               ? result.affectedRecords
                               : std::stoll(std::string(conn.exec("SELECT count(*) FROM " + quoted(scratch, answer.name)).text(0, 0)));
    // An answer asked for in the private directory is kept in the scratch
    // schema, under the scratch schema's lock; any other in the alias's.
    const bool answerInScratch = answer.file.parent_path() == scratch;
    pg::ServerSchema(conn, answer.file.parent_path().string())
        .adopt(answerInScratch ? scratchLock : aliasLock, scratch, answer.name, answer.file.filename().string(),
               q.answerSchema);
    if (hasByproduct) {
      scratchTables.adopt(scratchLock, scratch, byproduct.name, byproduct.file.filename().string(), q.byproductSchema);
    }
    if (madeAnew) {
      const CheckedTable& target = checked.blocks[static_cast<size_t>(checked.target)].table;
      pg::ServerSchema(conn, madeAnew->file.parent_path().string())
          .adopt(aliasLock, scratch, madeAnew->name, madeAnew->file.filename().string(), target.schema);
    }
    tx.commit();
    result.reasons.push_back("the other statements: plain: the tables are in server alias " + store_.alias());
    trace(checked.answerName, result, store_.alias(), started);
    return result;
  } catch (const Error& e) {
    throw Error("query " + checked.answerName + ": " + failureText(e));
  }
}

}  // namespace dbhost::query
