// The plain statements of a query compiled in the PostgreSQL dialect, run
// on the throw-away test server beside a QueryFixture: one schema per alias
// of the fixture, its tables loaded through the server store's layers, each
// query's statements in one transaction with their values bound, and the
// staged tables put in place of the tables they stand for, as the runner
// does with its files.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../store/server/pg_test_server.h"
#include "dbhost/field_type.h"
#include "dbhost/value.h"
#include "query/postgres_dialect.h"
#include "query/query_checker.h"
#include "query_fixture.h"
#include "store/server/pg_connection.h"
#include "store/server/server_schema.h"
#include "store/server/server_values.h"
#include "store/table_format.h"

namespace dbhost::query::testing {

// A connection to the test server `env` describes (pg_test_server.h's
// testServer()), in schema `schema`.
inline store::server::Connection connectToTestServer(const std::map<std::string, std::string>& env,
                                                     const std::string& schema) {
  const std::string uri = "postgresql://dbhost_test@/" + env.at("PGDATABASE") + "?host=" +
                          store::server::testing::uriEscaped(env.at("PGHOST")) + "&port=" + env.at("PGPORT") +
                          "&schema=" + store::server::testing::uriEscaped(schema);
  return store::server::Connection::open(store::server::ServerUri::parse(uri), schema);
}

// One schema per alias of the fixture, as a server alias has.
class ServerAliases {
 public:
  // Makes the schemas `prefix`_work and `prefix`_priv anew on the server
  // `env` describes (pg_test_server.h's testServer()).
  ServerAliases(const std::map<std::string, std::string>& env, const std::string& prefix, QueryFixture& fx)
      : fx_(fx) {
    for (const auto& [alias, dir] : {std::pair{"work", fx.work()}, std::pair{"priv", fx.priv()}}) {
      const std::string schema = prefix + "_" + alias;
      schemaOfDir_[dir] = schema;
      store::server::Connection conn = connectToTestServer(env, schema);
      conn.exec("DROP SCHEMA IF EXISTS " + conn.quoteName(schema) + " CASCADE");
      conns_.emplace(schema, std::move(conn));
    }
    // The statements of a query run on the working alias's connection and
    // name the other schemas' tables in full.
    for (const std::string& setup : dialectFor("", "").sessionSetup()) runner().exec(setup);
  }

  store::server::Connection& runner() { return conns_.at(schemaOfDir_.at(fx_.work())); }
  store::server::Connection& of(const std::filesystem::path& file) { return conns_.at(schemaOf(file)); }
  std::string schemaOf(const std::filesystem::path& file) const { return schemaOfDir_.at(file.parent_path()); }
  std::string nameOf(const std::filesystem::path& file) {
    return runner().quoteName(schemaOf(file)) + "." + runner().quoteName(file.filename().string());
  }
  // The table that stands for a staged file until the query's end.
  std::string stagedNameOf(const std::filesystem::path& file) {
    return runner().quoteName(schemaOf(file)) + "." + runner().quoteName("_staged_" + file.filename().string());
  }

  PostgresDialect dialectFor(const std::filesystem::path& answer, const std::filesystem::path& byproduct) {
    return PostgresDialect([this](const std::filesystem::path& f) { return nameOf(f); },
                           answer.empty() ? "" : stagedNameOf(answer), byproduct.empty() ? "" : stagedNameOf(byproduct));
  }

  // Loads a table of the case through the server store.
  void load(const std::filesystem::path& file, const Schema& schema, const std::vector<std::vector<Value>>& rows) {
    store::server::Connection& conn = of(file);
    const store::server::WriterLock lock(conn);
    store::server::ServerSchema(conn).createTable(lock, file.filename().string(), schema,
                                                  [&](store::server::RecordSink& sink) {
                                                    for (const auto& row : rows) sink.add(row);
                                                  });
  }

  // An empty staged table for `file` with `schema`, as the runner makes a
  // staged file.
  void createStaged(const std::filesystem::path& file, const Schema& schema) {
    store::server::Connection& conn = runner();
    std::string columns = conn.quoteName(store::kPosColumn) + " bigint PRIMARY KEY";
    for (const Field& f : schema) columns += ", " + store::server::columnDefinition(f, conn.quoteName(f.name));
    conn.exec("CREATE SCHEMA IF NOT EXISTS " + conn.quoteName(schemaOf(file)));
    conn.exec("DROP TABLE IF EXISTS " + stagedNameOf(file));
    conn.exec("CREATE TABLE " + stagedNameOf(file) + " (" + columns + ")");
  }

  // The staged table of `file` takes the place of the table of its name.
  void commitStaged(const std::filesystem::path& file) {
    store::server::Connection& conn = runner();
    conn.exec("DROP TABLE IF EXISTS " + nameOf(file));
    conn.exec("ALTER TABLE " + stagedNameOf(file) + " RENAME TO " + conn.quoteName(file.filename().string()));
  }

  bool exists(const std::filesystem::path& file) {
    return !runner().exec("SELECT to_regclass($1::text)", {nameOf(file)}).isNull(0, 0);
  }

 private:
  QueryFixture& fx_;
  std::map<std::filesystem::path, std::string> schemaOfDir_;
  std::map<std::string, store::server::Connection> conns_;
};

// Runs one query's plain statements on the server; `schemas` learns the
// structures of the tables it writes. With `rewrite`, the server's ways: a
// change makes its target anew (ways/server_rewrite.h) in place of its
// UPDATE, whatever share of it changes, and a staged table's first fill
// makes it from its SELECT (ways/server_fill.h). Throws dbhost::Error naming the statement that the
// server refused; nothing is changed then.
void runOnServer(ServerAliases& server, const CheckedQuery& checked, std::map<std::filesystem::path, Schema>& schemas,
                 bool rewrite = false);

}  // namespace dbhost::query::testing
