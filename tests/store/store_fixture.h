// A scratch private directory and working directory with the alias WORK,
// and helpers to make and read small tables, for the table store's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dbhost/cursor.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "store/sqlite_db.h"

namespace dbhost::store::testing {

namespace fs = std::filesystem;

// A fresh directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "dbhost-store-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs `body` in a child process, as an ordinary user when this is root so
// that permissions hold, and returns what it returned.
inline std::string inChildAs(bool ordinaryUser, const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::string text;
    if (ordinaryUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      text = "cannot become an ordinary user";
    } else {
      text = body();
    }
    (void)!::write(pipeFds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    fs::create_directories(work());
    aliases_ = std::make_unique<AliasRegistry>(scratch_.path() / "priv");
    aliases_->add("WORK", "Standard", work());
    catalog_ = std::make_unique<Catalog>(*aliases_);
  }

  fs::path work() const { return scratch_.path() / "work"; }
  Catalog& catalog() { return *catalog_; }
  AliasRegistry& aliases() { return *aliases_; }

  // The file a location names, as its folder gives it.
  static fs::path fileOf(const TableLocation& table) { return table.store().placeOf(table.name()); }
  fs::path table(const std::string& name) { return catalog().resolveFile(":WORK:" + name); }

  // Makes :WORK:name with `schema` and appends one record per row (values
  // given as texts; "" is blank).
  fs::path makeTable(const std::string& name, const Schema& schema,
                     const std::vector<std::vector<std::string>>& rows = {}) {
    const fs::path file = table(name);
    catalog().create(catalog().locationOfFile(file), schema);
    if (!rows.empty()) {
      auto cursor = catalog().openCursor(catalog().locationOfFile(file), name);
      cursor->edit();
      for (const auto& row : rows) {
        while (!cursor->eof()) cursor->next();  // past the end: the new record goes last
        cursor->insertBeforeRecord();
        for (size_t i = 0; i < row.size(); ++i) cursor->set(schema[i].name, Value(row[i]));
      }
      cursor->endEdit();
      cursor->close();
    }
    return file;
  }

  // The values of `field` in record order, blank as "".
  std::vector<std::string> column(const fs::path& file, const std::string& field) {
    std::vector<std::string> out;
    auto cursor = catalog().openCursor(catalog().locationOfFile(file), file.filename().string());
    cursor->scan([&](Cursor& c) { out.push_back(displayText(c.get(field))); });
    return out;
  }

  // Every file in the working directory but the lock file.
  std::vector<std::string> filesInWork() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work())) {
      const std::string n = e.path().filename().string();
      if (n != ".dbhost.lock") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string integrity(const fs::path& file) {
    Database db(file, Database::Mode::ReadOnly);
    Statement check = db.prepare("PRAGMA integrity_check");
    std::string result;
    while (check.step()) result += check.columnText(0);
    return result;
  }

  // A cursor that searches plainly, whatever the catalog's cursors do: what
  // a search with the maps must agree with.
  std::unique_ptr<Cursor> plainCursor(const fs::path& file, const std::string& name) {
    const bool maps = catalog().cursorsSearchWithMaps();
    catalog().searchCursorsWithMaps(false);
    auto cursor = catalog().openCursor(catalog().locationOfFile(file), name);
    catalog().searchCursorsWithMaps(maps);
    return cursor;
  }

  static Schema addressSchema() {
    return {{"Name", FieldType::alpha(20)}, {"Zip", FieldType::alpha(10)}, {"Amount", FieldType::money()}};
  }

 private:
  ScratchDir scratch_;
  std::unique_ptr<AliasRegistry> aliases_;
  std::unique_ptr<Catalog> catalog_;
};

// The two ways a cursor searches: plainly alone, or asking the maps of first
// positions beside it (fast/locate_maps.h).
enum class CursorSearch { Plain, Maps };

// A store test run once for each way the catalog's cursors search: the
// cursor's contract holds alike with and without the maps.
class EitherSearch : public StoreTest, public ::testing::WithParamInterface<CursorSearch> {
 protected:
  EitherSearch() { catalog().searchCursorsWithMaps(GetParam() == CursorSearch::Maps); }
};

inline std::string cursorSearchName(const ::testing::TestParamInfo<CursorSearch>& info) {
  return info.param == CursorSearch::Plain ? "Plain" : "Maps";
}

// A failing test names the way, not the enum's bytes.
inline void PrintTo(CursorSearch search, std::ostream* out) { *out << (search == CursorSearch::Plain ? "Plain" : "Maps"); }

// Runs the TEST_Ps of `suite` (an EitherSearch) both ways.
#define DBHOST_BOTH_SEARCHES(suite)                                                                              \
  INSTANTIATE_TEST_SUITE_P(BothSearches, suite,                                                                 \
                           ::testing::Values(::dbhost::store::testing::CursorSearch::Plain,                    \
                                             ::dbhost::store::testing::CursorSearch::Maps),                    \
                           ::dbhost::store::testing::cursorSearchName)

}  // namespace dbhost::store::testing
