/*
 * Runs a compiled query's statements on a PostgreSQL server inside one transaction, so a refused
 * statement leaves the tables as they were. Results go to staged tables first, which take their
 * final names once the statements have run. With `rewrite`, a staged table can be made straight
 * from the SELECT that fills it, and a change's target is built beside the old table and then
 * swapped in.
 */
#include "server_case_runner.h"

#include <string>

#include "dbhost/error.h"
#include "query/query_compiler.h"
#include "query/ways/server_fill.h"
#include "query/ways/server_rewrite.h"
#include "store/server/writer_lock.h"

namespace dbhost::query::testing {

namespace fs = std::filesystem;
namespace pg = store::server;

namespace {

// Keeps the order of `s.params`, since PostgreSQL's numbered placeholders refer to values by
// place.
pg::Params boundValues(const SqlStatement& s) {
  pg::Params params;
  for (const Value& v : s.params) params.push_back(postgresParamText(v));
  return params;
}

}  // namespace

void runOnServer(ServerAliases& server, const CheckedQuery& checked, std::map<fs::path, Schema>& schemas,
                 bool rewrite) {
  const fs::path byproduct = checked.kind == QueryKind::Select ? fs::path() : checked.byproductFile;
  const PostgresDialect dialect = server.dialectFor(checked.answerFile, byproduct);
  const CompiledQuery q = compileQuery(checked, dialect);
  pg::Connection& conn = server.runner();
  pg::Transaction tx(conn);
  // With the server's ways, a staged table is made by the first statement
  // that names it: from its SELECT when that statement fills it.
  std::vector<std::pair<fs::path, const Schema*>> pending = {{q.answerFile, &q.answerSchema}};
  if (!byproduct.empty()) pending.push_back({byproduct, &q.byproductSchema});
  // Makes the pending staged tables that `s` names. Returns true when making one has already
  // carried out `s`, in which case the caller must not run it again.
  const auto makeStaged = [&](const SqlStatement& s) {
    bool filled = false;
    for (auto it = pending.begin(); it != pending.end();) {
      const std::string name = server.stagedNameOf(it->first);
      if (s.sql.find(name) == std::string::npos) {
        ++it;
        continue;
      }
      if (!filled && s.sql.starts_with("INSERT INTO " + name + "(")) {
        conn.exec("DROP TABLE IF EXISTS " + name);
        const pg::WriterLock lock(conn, server.schemaOf(it->first), /*wait=*/true);
        filled = fillByCreate(lock, server.schemaOf(it->first), "_staged_" + it->first.filename().string(),
                              *it->second, s.sql, boundValues(s))
                     .has_value();
        if (filled) {
          it = pending.erase(it);
          continue;
        }
      }
      // Also reached when fillByCreate gives no result: the table is then made empty and `s` runs
      // as an ordinary INSERT.
      server.createStaged(it->first, *it->second);
      it = pending.erase(it);
    }
    return filled;
  };
  const auto makeRest = [&] {
    for (const auto& [file, schema] : pending) server.createStaged(file, *schema);
    pending.clear();
  };
  // This leaves `pending` empty, so makeStaged finds nothing to do and each statement runs as
  // written.
  if (!rewrite) makeRest();
  // With `rewrite`, a change's UPDATE is replaced by its target made anew,
  // which then takes the target's place.
  const bool rewriting = rewrite && checked.kind == QueryKind::Change && q.countStatement == 1;
  const fs::path target = rewriting ? q.tables[static_cast<size_t>(q.targetTable)] : fs::path();
  const std::string rewritten = pg::asideName();
  for (size_t i = 0; i < q.statements.size(); ++i) {
    try {
      if (rewriting && static_cast<int>(i) == q.countStatement) {
        const pg::WriterLock lock(conn, server.schemaOf(target), /*wait=*/true);
        makeServerRewrite(lock, server.schemaOf(target), rewritten, checked, dialect);
        continue;
      }
      if (!makeStaged(q.statements[i])) conn.exec(q.statements[i].sql, boundValues(q.statements[i]));
    } catch (const Error& e) {
      throw Error("statement " + std::to_string(i + 1) + " " + q.statements[i].sql + ": " + e.what());
    }
  }
  // The swap waits for the end of the loop, so statements after the rewrite still find the target
  // under its name, with its records as they were.
  if (rewriting) {
    conn.exec("DROP TABLE " + server.nameOf(target));
    conn.exec("ALTER TABLE " + conn.quoteName(server.schemaOf(target)) + "." + conn.quoteName(rewritten) +
              " RENAME TO " + conn.quoteName(target.filename().string()));
  }
  makeRest();  // the staged tables no statement named, made empty
  // The runner makes an insert's answer as a copy of INSERTED.DB.
  if (q.answerIsByproduct) {
    // This must come before commitStaged(byproduct), which renames away the staged table read
    // here.
    conn.exec("INSERT INTO " + server.stagedNameOf(q.answerFile) + " SELECT * FROM " + server.stagedNameOf(byproduct));
  }
  server.commitStaged(q.answerFile);
  schemas[q.answerFile] = q.answerSchema;
  if (!byproduct.empty()) {
    server.commitStaged(byproduct);
    schemas[byproduct] = q.byproductSchema;
  }
  tx.commit();
}

}  // namespace dbhost::query::testing
