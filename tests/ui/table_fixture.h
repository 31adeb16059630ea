// Table files for the ui tests, written through the table store's own
// format functions.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dbhost/value.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::ui::testing {

// Writes `file` anew with `schema` and `records` (each a Value per field),
// positions spaced kPosStep apart.
inline void writeTable(const std::filesystem::path& file, const Schema& schema,
                       const std::vector<std::vector<Value>>& records) {
  std::filesystem::remove(file);
  store::Database db(file, store::Database::Mode::Create);
  db.exec(store::createTableSql(schema));
  store::Transaction tx(db);
  std::string sql = "INSERT INTO records VALUES(?1";
  for (std::size_t i = 0; i < schema.size(); ++i) sql += ", ?" + std::to_string(i + 2);
  sql += ")";
  store::Statement insert = db.prepare(sql);
  std::int64_t pos = 0;
  for (const auto& record : records) {
    pos += store::kPosStep;
    insert.bindInt(1, pos);
    for (std::size_t i = 0; i < schema.size(); ++i) store::bindValue(insert, static_cast<int>(i) + 2, record[i], schema[i]);
    insert.run();
    insert.reset();
  }
  tx.commit();
}

// A fresh directory under the test's temporary directory.
inline std::filesystem::path freshDir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("dbhost_ui_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace dbhost::ui::testing
