// The throw-away server the ctest fixture started (scripts/pg_test_server.sh),
// for the server store's tests: its address, and a fresh schema per test.
// A test skips when no server was started (the server's programs are not
// installed).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "store/server/pg_connection.h"
#include "store/server/server_uri.h"

namespace dbhost::store::server::testing {

// What server.env holds: PGHOST, PGPORT, PGUSER, PGDATABASE.
inline std::optional<std::map<std::string, std::string>> testServer() {
  const char* dir = std::getenv("DBHOST_PG_TEST_DIR");
  if (!dir) return std::nullopt;
  std::ifstream in(std::string(dir) + "/server.env");
  if (!in) return std::nullopt;
  std::map<std::string, std::string> env;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  env["DIR"] = dir;
  return env;
}

// Percent-escapes a URI query value.
inline std::string uriEscaped(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '/') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

class ServerTest : public ::testing::Test {
 public:
  void SetUp() override {
    auto env = testServer();
    if (!env) GTEST_SKIP() << "no test server: scripts/pg_test_server.sh did not start one (PostgreSQL not installed?)";
    env_ = *env;
    schema_ = std::string("t_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : schema_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Connection admin = connect("dbhost_test", "");
    admin.exec("DROP SCHEMA IF EXISTS " + admin.quoteName(schema_) + " CASCADE");
  }

  // The address of the test server for `user`, with schema `schema` (the
  // test's own when empty).
  std::string uri(const std::string& user, const std::string& schema = "") const {
    return "postgresql://" + user + "@/" + env_.at("PGDATABASE") + "?host=" + uriEscaped(env_.at("PGHOST")) +
           "&port=" + env_.at("PGPORT") + "&schema=" + uriEscaped(schema.empty() ? schema_ : schema);
  }
  Connection connect(const std::string& user = "dbhost_test", const std::string& schema = "") const {
    return Connection::open(ServerUri::parse(uri(user, schema)), "SHOP");
  }
  std::string dir() const { return env_.at("DIR"); }

  std::map<std::string, std::string> env_;
  std::string schema_;
};

}  // namespace dbhost::store::server::testing
