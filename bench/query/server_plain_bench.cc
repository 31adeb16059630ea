// The presort's queries on a mailing of N pieces, each as its plain
// statements in the PostgreSQL dialect on a server and through the query
// service on SQLite with the plain way only, in the presort's order: the
// milliseconds of each, and that both leave MAIL.DB with the same records.
//
//   scripts/pg_test_server.sh start DIR
//   DBHOST_PG_TEST_DIR=DIR server_plain_bench [PIECES [--rewrite]]  (default 100000)
// --rewrite: every change makes its target anew (query/ways/server_rewrite.h)
// in place of its UPDATE.
//   scripts/pg_test_server.sh stop DIR
#include <chrono>
#include <map>
#include <tuple>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "presort_texts.h"
#include "query/query_checker.h"
#include "query/query_parser.h"
#include "query_fixture.h"
#include "server_case_runner.h"
#include "store/server/server_records.h"

namespace {

namespace fs = std::filesystem;
using namespace dbhost;
using query::testing::QueryFixture;
using query::testing::ServerAliases;

// The addressees of the mailing, as query_bench's.
std::vector<std::vector<Value>> names(long pieces) {
  bench::MailingZips zips;
  std::vector<std::vector<Value>> rows;
  for (long i = 0; i < pieces; ++i) {
    rows.push_back({"Addressee " + std::to_string(i), std::to_string(i % 9999) + " Main Street",
                    std::string("Springfield"), std::string("NY"), zips.next()});
  }
  return rows;
}

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const auto env = store::server::testing::testServer();
  if (!env) {
    std::fprintf(stderr, "server_plain_bench: set DBHOST_PG_TEST_DIR to a folder of scripts/pg_test_server.sh\n");
    return 1;
  }
  const long pieces = argc > 1 ? std::atol(argv[1]) : 100000;
  QueryFixture fx;
  ServerAliases server(*env, "bench_plain", fx);
  std::map<fs::path, Schema> schemas;
  const Schema namesSchema{{"Name", FieldType::alpha(30)}, {"Address", FieldType::alpha(30)},
                           {"City", FieldType::alpha(20)}, {"State", FieldType::alpha(2)},
                           {"Zip", FieldType::alpha(10)}};
  Schema mail = namesSchema;
  for (auto [n, w] : {std::pair{"Zip5", 5}, {"Zip3", 3}, {"Cat", 1}, {"Printed", 1}}) mail.push_back({n, FieldType::alpha(w)});
  const Schema category{{"Cat", FieldType::alpha(1)}, {"Quantity", FieldType::number()}, {"Postage", FieldType::money()}};
  const auto rows = names(pieces);
  for (const auto& [name, schema, data] : {std::tuple{":WORK:NAMES.DB", namesSchema, rows},
                                           std::tuple{":WORK:MAIL.DB", mail, std::vector<std::vector<Value>>{}},
                                           std::tuple{":WORK:CATEGORY.DB", category, std::vector<std::vector<Value>>{}}}) {
    fx.writeTable(name, schema, data);
    const fs::path file = fx.catalog().resolveFile(name);
    schemas[file] = schema;
    server.load(file, schema, data);
  }
  using namespace dbhost::bench;
  const std::vector<std::pair<const char*, const std::string*>> steps = {
      {"insert", &kInsert},        {"zip5 count", &kZip5Count}, {"direct list", &kDirect},
      {"cat1 marking", &kCat1},    {"zip3 count", &kZip3Count}, {"cat2 marking", &kCat2},
      {"cat3 marking", &kCat3},    {"cat count", &kCatCount},   {"cat insert", &kCatInsert},
      {"first class", &kFirstClass}, {"normal", &kNormal},      {"totals", &kTotals},
      {"cat2 list", &kCat2List},   {"cat3 list", &kCat3List}};
  // With --rewrite every change makes its target anew on the server.
  const bool rewrite = argc > 2 && std::string(argv[2]) == "--rewrite";
  std::printf("%ld pieces, ms       server%s   sqlite plain\n", pieces, rewrite ? " (changes made anew)" : "");
  double serverSum = 0, sqliteSum = 0;
  for (const auto& [what, text] : steps) {
    const query::CheckedQuery checked = query::checkQuery(query::parseQuery(*text), fx.catalog());
    auto t = std::chrono::steady_clock::now();
    query::testing::runOnServer(server, checked, schemas, rewrite);
    const double onServer = msSince(t);
    t = std::chrono::steady_clock::now();
    fx.run(*text, query::kPlainOnly, 0);
    const double onSqlite = msSince(t);
    serverSum += onServer;
    sqliteSum += onSqlite;
    std::printf("%-16s %10.1f %10.1f\n", what, onServer, onSqlite);
  }
  std::printf("%-16s %10.1f %10.1f\n", "all", serverSum, sqliteSum);
  // Both leave the mailing alike.
  const fs::path mailFile = fx.catalog().resolveFile(":WORK:MAIL.DB");
  std::vector<std::vector<Value>> onServer;
  store::server::readRecords(server.of(mailFile), "MAIL.DB", mail,
                             [&](store::server::Record&& r) { onServer.push_back(std::move(r.values)); });
  const bool same = onServer == fx.readValues(":WORK:MAIL.DB");
  std::printf("MAIL.DB: %s\n", same ? "the same on both" : "DIFFERS");
  return same ? 0 : 2;
}
