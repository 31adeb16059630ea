// The throw-away server the ctest fixture started (scripts/pg_test_server.sh),
// for the server store's tests: its address, and a fresh schema per test.
// A test skips when no server was started (the server's programs are not
// installed).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <stdexcept>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "store/server/pg_connection.h"
#include "store/server/server_uri.h"
#include "store/server/writer_lock.h"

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

// A client in a process of its own, to be killed in the middle of its work.
// The child runs `body`, which calls `ready()` once it holds what the test
// needs (and then waits, in a statement or in pause()); the constructor
// returns then. REQUIRES: the test holds no connection while it forks.
class ForkedClient {
 public:
  explicit ForkedClient(const std::function<void(const std::function<void()>& ready)>& body) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      try {
        body([&] {
          if (write(ready[1], "x", 1) != 1) _exit(2);
        });
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    const bool isReady = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!isReady) {
      waitpid(pid_, nullptr, 0);
      throw std::runtime_error("the forked client failed before it was ready");
    }
  }
  ForkedClient(const ForkedClient&) = delete;
  ForkedClient& operator=(const ForkedClient&) = delete;
  ~ForkedClient() { killNow(); }

  // Kills the client with SIGKILL and reaps it.
  void killNow() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Takes the writer lock of `conn`'s schema as soon as another holder lets
// it go, trying every 10 ms for 20 s at most. Throws the refusal when it
// never comes free, ServerError when the server cannot be asked.
inline std::unique_ptr<WriterLock> awaitWriterLock(Connection& conn) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    try {
      return std::make_unique<WriterLock>(conn);
    } catch (const ServerError&) {
      throw;
    } catch (const Error&) {
      if (std::chrono::steady_clock::now() > until) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// Makes the role `role` with `options` ("LOGIN IN ROLE dbhost_test"), on
// `admin`'s server, unless it is there already: roles outlive the tests'
// schemas, and a test may run again on the same server.
inline void ensureRole(Connection& admin, const std::string& role, const std::string& options) {
  if (admin.exec("SELECT count(*) FROM pg_roles WHERE rolname = $1", {role}).text(0, 0) == "0")
    admin.exec("CREATE ROLE " + admin.quoteName(role) + " " + options);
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
