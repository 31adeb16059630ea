// Runs the plain statements of every case of tests/query/cases, compiled in
// the PostgreSQL dialect, on the throw-away server the ctest fixture starts:
// each alias of the case is a fresh schema, its tables loaded through the
// server store's layers, the statements run in one transaction with their
// values bound, the staged tables put in place as the runner does with its
// files; then every expected table is read back and compared with the case.
//
// The folder store runs the same queries beside, so that each query is
// checked against the tables as the previous ones left them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "../store/server/pg_test_server.h"
#include "dbhost/error.h"
#include "query/postgres_dialect.h"
#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_parser.h"
#include "query_case.h"
#include "query_fixture.h"
#include "server_case_runner.h"
#include "store/server/server_records.h"
#include "store/server/server_schema.h"
#include "store/server/server_values.h"
#include "store/table_format.h"

namespace dbhost::query::testing {
namespace {

namespace fs = std::filesystem;
namespace pg = store::server;

// The cases whose plain statements do not run on the server yet, each with
// the construct not yet translated. A listed case that passes fails the
// test as surely as an unlisted one that does not: the list only shrinks.
const std::map<std::string, std::string> kNotYetOnServer = {};

std::string headerOf(const Schema& schema) {
  std::string header;
  for (size_t i = 0; i < schema.size(); ++i) header += (i ? "|" : "") + schema[i].name + ":" + schema[i].type.notation();
  return header;
}

// What differs between the expected table `t` and the server's, or "".
std::string differenceIn(ServerAliases& server, const fs::path& file, const Schema& schema, const CaseTable& t) {
  if (headerOf(schema) != t.header) return "table " + t.name + " has fields " + headerOf(schema) + ", not " + t.header;
  std::vector<std::string> rows;
  pg::readRecords(server.of(file), file.filename().string(), schema, [&](pg::Record&& r) {
    std::string line;
    for (size_t i = 0; i < r.values.size(); ++i) line += (i ? "|" : "") + displayText(r.values[i]);
    rows.push_back(std::move(line));
  });
  if (rows == t.rows) return "";
  std::string both = "table " + t.name + " differs:\n  server:";
  for (const auto& r : rows) both += "\n    " + r;
  both += "\n  expected:";
  for (const auto& r : t.rows) both += "\n    " + r;
  return both;
}

// Runs case `c` on the server, each change by its UPDATE or, with
// `rewrite`, by its target made anew; returns the first difference from
// what the case expects, or "" when every table is as expected.
std::string serverDifference(const std::map<std::string, std::string>& env, const QueryCase& c, bool rewrite) {
  QueryFixture fx;
  ServerAliases server(env, (rewrite ? "qr_" : "qc_") + c.name, fx);
  std::map<fs::path, Schema> schemas;
  for (const CaseTable& t : c.tables) {
    fx.writeTable(t.name, t.header, t.rows);
    const fs::path file = fx.catalog().resolveFile(t.name);
    schemas[file] = parseHeader(t.header);
    server.load(file, schemas[file], fx.readValues(t.name));
  }
  for (size_t i = 0; i < c.queries.size(); ++i) {
    const CaseQuery& q = c.queries[i];
    const std::string which = "query " + std::to_string(i + 1);
    std::optional<CheckedQuery> checked;
    try {
      checked = checkQuery(parseQuery(q.text), fx.catalog());
    } catch (const Error& e) {
      // A query the checker refuses never reaches either server.
      if (!q.error.empty() && std::string(e.what()).find(q.error) != std::string::npos) continue;
      return which + ": " + e.what();
    }
    try {
      runOnServer(server, *checked, schemas, rewrite);
      if (!q.error.empty()) return which + " ran on the server; expected an error holding: " + q.error;
    } catch (const Error& e) {
      if (q.error.empty()) return which + ": " + e.what();
      if (std::string(e.what()).find(q.error) == std::string::npos) return which + " failed otherwise: " + e.what();
      continue;  // rolled back on both servers
    }
    fx.run(q.text);
  }
  for (const CaseTable& t : c.expected) {
    const fs::path file = fx.catalog().resolveFile(t.name);
    if (!schemas.count(file)) return "table " + t.name + " was never written";
    if (std::string d = differenceIn(server, file, schemas.at(file), t); !d.empty()) return d;
  }
  for (const std::string& name : c.absent) {
    if (server.exists(fx.catalog().resolveFile(name))) return "table " + name + " exists";
  }
  return "";
}

class ServerCaseTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ServerCaseTest, PlainStatementsMakeTheExpectedTablesOnTheServer) {
  const auto env = pg::testing::testServer();
  if (!env) GTEST_SKIP() << "no test server: scripts/pg_test_server.sh did not start one (PostgreSQL not installed?)";
  const QueryCase c = readCase(GetParam());
  const std::string difference = serverDifference(*env, c, /*rewrite=*/false);
  const auto listed = kNotYetOnServer.find(c.name);
  if (listed == kNotYetOnServer.end()) {
    EXPECT_EQ(difference, "");
    // The same tables, counts and errors when every change makes its target anew.
    EXPECT_EQ(serverDifference(*env, c, /*rewrite=*/true), "") << "with the rewrite";
  } else {
    EXPECT_NE(difference, "") << c.name << " now runs on the server: take it off the list (" << listed->second << ")";
  }
}

TEST(ServerCaseList, NamesOnlyCaseFiles) {
  std::set<std::string> names;
  for (const std::string& file : caseFiles()) names.insert(fs::path(file).stem().string());
  for (const auto& [name, reason] : kNotYetOnServer) EXPECT_TRUE(names.count(name)) << name << ": no such case";
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerCaseTest, ::testing::ValuesIn(caseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return fs::path(info.param).stem().string();
                         });

}  // namespace
}  // namespace dbhost::query::testing
