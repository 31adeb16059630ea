// A temporary directory with a catalog, for tests that import and export
// real table files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbhost/error.h"
#include "io/table_io.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "store/sqlite_db.h"

namespace dbhost::io {

namespace fs = std::filesystem;

class TableIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dbhost-io-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    aliases_ = std::make_unique<store::AliasRegistry>(dir_ / "priv");
    catalog_ = std::make_unique<store::Catalog>(*aliases_);
  }
  void TearDown() override {
    catalog_.reset();
    aliases_.reset();
    fs::remove_all(dir_);
  }

  fs::path writeCsv(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  ImportResult import(const fs::path& csv, const std::string& table, ImportOptions options = {}) {
    return importCsv(*catalog_, csv, catalog_->locationOfFile(dir_ / table), options);
  }

  std::string exportText(const std::string& table) {
    std::ostringstream out;
    exportCsv(*catalog_, catalog_->locationOfFile(dir_ / table), out);
    return out.str();
  }

  // The names in the test directory other than the private directory, the
  // directory lock and the CSV inputs: the table files and anything left
  // beside them.
  std::vector<std::string> tableDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "priv" && name != ".dbhost.lock" && entry.path().extension() != ".csv") names.push_back(name);
    }
    return names;
  }

  static std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs `sql` on the table file and returns the first column of each row as text.
  std::vector<std::string> query(const std::string& table, const std::string& sql) {
    store::Database db(dir_ / table, store::Database::Mode::ReadOnly);
    store::Statement stmt = db.prepare(sql);
    std::vector<std::string> rows;
    while (stmt.step()) rows.push_back(stmt.isNull(0) ? "<null>" : stmt.columnText(0));
    return rows;
  }

  void expectImportError(const fs::path& csv, const std::string& table, const ImportOptions& options,
                         const std::vector<std::string>& fragments) {
    try {
      import(csv, table, options);
      ADD_FAILURE() << "no error importing " << csv;
    } catch (const Error& e) {
      for (const auto& fragment : fragments) {
        EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
      }
    }
  }

  fs::path dir_;
  std::unique_ptr<store::AliasRegistry> aliases_;
  std::unique_ptr<store::Catalog> catalog_;
};

}  // namespace dbhost::io
