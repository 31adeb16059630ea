// A folder of SQLite table files as a store of tables: a table is the file
// of its name in the folder. Every write takes the folder's lock first
// (DirectoryLocks) and is crash-safe: tables made anew are staged and
// renamed in (StagedTable), changes in place run in one transaction. What
// it has read and checked of a file is kept (SchemaCache) while the file is
// the same file.
//
// Beside the store's operations it gives the files themselves (fileOf(),
// directory()) to the ways that must work on them: the query's SQL, which
// attaches them, the importer's page writer, the windows' readers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file/file_system.h"
#include "store/commit_groups.h"
#include "store/directory_locks.h"
#include "store/folder/folder_ways.h"
#include "store/schema_cache.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_store.h"

namespace dbhost::store {

// What the folders of one catalog share: one lock table, one set of commit
// groups, one schema cache, the machinery's ways and the file system.
struct FolderServices {
  DirectoryLocks& locks;
  CommitGroups& groups;
  SchemaCache& schemas;
  FolderWays& ways;
  file::FileSystem& files;
  bool cursorsSearchWithMaps = true;
};

class FolderStore final : public TableStore {
 public:
  // The folder `dir` (empty: the current directory, its files named
  // without a directory). REQUIRES: `services` outlives the store.
  FolderStore(std::filesystem::path dir, FolderServices& services) : dir_(std::move(dir)), services_(services) {}

  std::string where() const override { return directory().string(); }
  std::string placeOf(const std::string& name) const override { return fileOf(name).string(); }
  std::string locate(const std::string& name) const override;
  bool exists(const std::string& name) const override;
  std::vector<std::string> list() const override;
  Schema schema(const std::string& name, bool checkValues) const override;
  void rememberWritten(const std::string& name, const Schema& schema, bool valuesChecked) const override;
  void create(const std::string& name, const Schema& schema) override;
  void remove(const std::string& name) override;
  void sort(const std::string& name, const std::vector<std::string>& fields) override;
  std::unique_ptr<Cursor> openCursor(const std::string& name, std::string displayName) override;
  void lockForRead() const override;
  void lockForWrite() const override;
  // The folder's ".dbhost.work" file (work_mark.h).
  WorkMark workMark() const override;
  void markWork(WorkState state, std::string_view work) override;
  bool clearWorkMark() override;
  FolderStore* folder() override { return this; }

  // Table `name` made anew with `schema`, empty, beside the one it replaces,
  // for its filler to fill; swapped in whole by its commit(), and gone if
  // never committed. `writer` says how its file reaches the disk. REQUIRES:
  // the caller holds the folder's write lock until the commit. Throws
  // dbhost::Error when the file cannot be made.
  StagedTable replace(const std::string& name, const Schema& schema,
                      StagedTable::Writer writer = StagedTable::Writer::Plain) const {
    return StagedTable(fileOf(name), schema, writer, services_.files);
  }

  // The folder, "." for the current directory.
  std::filesystem::path directory() const { return dir_.empty() ? std::filesystem::path(".") : dir_; }
  // The file of table `name`: in the folder, or the bare name in the current
  // directory.
  std::filesystem::path fileOf(const std::string& name) const { return dir_ / name; }

 private:
  // An open connection on an existing table file and its checked structure.
  struct OpenTable {
    Database db;
    Schema schema;
  };
  // Opens `file` for `operation` (in messages) and checks its structure
  // (readSchema), and with `checkValues` every stored value
  // (checkStoredValues), unless the schema cache knows them checked while
  // the file is the same file. Throws dbhost::Error as those do.
  OpenTable openTable(const std::filesystem::path& file, std::string_view displayName, std::string_view operation,
                      bool checkValues = false) const;

  std::filesystem::path dir_;
  FolderServices& services_;
};

}  // namespace dbhost::store
