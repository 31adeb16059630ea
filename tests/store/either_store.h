// A store test run on both kinds of store: a folder's table files (searched
// plainly and with the maps) and a server's schema on the test server (the
// server runs skip without one). Its tables are named by their file names
// and made, read and changed through the catalog alone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/pg_test_server.h"
#include "store/server/server_cursor.h"
#include "store/table_cursor.h"
#include "store_fixture.h"

namespace dbhost::store::testing {

// Where the suite's tables are: a folder's files, searched plainly or with
// the maps, or a server's schema.
enum class CursorStore { FolderPlain, FolderMaps, Server };

class EitherStore : public StoreTest, public ::testing::WithParamInterface<CursorStore> {
 protected:
  void SetUp() override {
    catalog().searchCursorsWithMaps(GetParam() == CursorStore::FolderMaps);
    if (!onServer()) return;
    const auto env = server::testing::testServer();
    if (!env) GTEST_SKIP() << "no test server: scripts/pg_test_server.sh did not start one";
    // A schema of the test's own, its name within the server's 63 bytes.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string schema = "c_" + std::to_string(std::hash<std::string>{}(test) % 1000000007);
    const std::string uri = "postgresql://dbhost_test@/" + env->at("PGDATABASE") +
                            "?host=" + server::testing::uriEscaped(env->at("PGHOST")) + "&port=" + env->at("PGPORT") +
                            "&schema=" + schema;
    server_.emplace(server::Connection::open(server::ServerUri::parse(uri), "SRV"));
    server_->exec("DROP SCHEMA IF EXISTS " + server_->quoteName(schema) + " CASCADE");
    aliases().add("SRV", "Standard", uri);
  }

  bool onServer() const { return GetParam() == CursorStore::Server; }
  TableLocation at(const std::string& name) { return catalog().resolve((onServer() ? ":SRV:" : ":WORK:") + name); }
  std::unique_ptr<Cursor> open(const std::string& name, std::string shown = "") {
    return catalog().openCursor(at(name), shown.empty() ? name : shown);
  }

  // Makes `name` with `fields` and one record per row (texts; "" is blank).
  void make(const std::string& name, const Schema& fields, const std::vector<std::vector<std::string>>& rows = {}) {
    catalog().create(at(name), fields);
    if (rows.empty()) return;
    auto cursor = open(name);
    cursor->edit();
    for (const auto& row : rows) {
      while (!cursor->eof()) cursor->next();  // past the end: the new record goes last
      cursor->insertBeforeRecord();
      for (size_t i = 0; i < row.size(); ++i) cursor->set(fields[i].name, Value(row[i]));
    }
    cursor->close();
  }

  std::vector<std::string> column(const std::string& name, const std::string& field) {
    std::vector<std::string> out;
    open(name)->scan([&](Cursor& c) { out.push_back(displayText(c.get(field))); });
    return out;
  }

  static std::int64_t positionOf(const Cursor& cursor) {
    if (const auto* onFile = dynamic_cast<const TableCursor*>(&cursor)) return onFile->position();
    return dynamic_cast<const server::ServerCursor&>(cursor).position();
  }
  std::vector<std::int64_t> positions(const std::string& name) {
    std::vector<std::int64_t> out;
    auto cursor = open(name);
    cursor->scan([&](Cursor& c) { out.push_back(positionOf(c)); });
    return out;
  }

  // What a connection of its own sees committed: the table's record count.
  long long committed(const std::string& name) {
    if (onServer()) {
      return std::stoll(std::string(server_->exec("SELECT count(*) FROM " + server_->qualified(name)).text(0, 0)));
    }
    Database db(table(name), Database::Mode::ReadOnly);
    return db.queryInt("SELECT count(*) FROM records");
  }
  // Removes the records named `value` behind the catalog's back.
  void removeBehind(const std::string& name, const std::string& value) {
    if (onServer()) {
      server_->exec("DELETE FROM " + server_->qualified(name) + " WHERE \"Name\" = $1", {value});
      return;
    }
    Database other(table(name), Database::Mode::ReadWrite);
    other.exec("DELETE FROM records WHERE Name = '" + value + "'");
  }
  // The table file is sound (the server keeps its own).
  void expectSound(const std::string& name) {
    if (!onServer()) {
      EXPECT_EQ(integrity(table(name)), "ok");
    }
  }

  std::optional<server::Connection> server_;
};

inline std::string cursorStoreName(const ::testing::TestParamInfo<CursorStore>& info) {
  return info.param == CursorStore::FolderPlain  ? "Plain"
         : info.param == CursorStore::FolderMaps ? "Maps"
                                                  : "Server";
}

// Runs the TEST_Ps of `suite` (an EitherStore) on each store.
#define DBHOST_BOTH_STORES(suite)                                                                               \
  INSTANTIATE_TEST_SUITE_P(BothStores, suite,                                                                  \
                           ::testing::Values(::dbhost::store::testing::CursorStore::FolderPlain,              \
                                             ::dbhost::store::testing::CursorStore::FolderMaps,               \
                                             ::dbhost::store::testing::CursorStore::Server),                  \
                           ::dbhost::store::testing::cursorStoreName)

}  // namespace dbhost::store::testing
