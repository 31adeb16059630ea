// The table service: resolves table names through the aliases, and makes,
// removes, sorts and opens tables. Every write takes the directory's lock
// first (DirectoryLocks) and is crash-safe: tables made anew are staged and
// renamed in, changes in place run in one transaction. Input tables are
// never written by an operation that only reads them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/cursor.h"
#include "dbhost/field_type.h"
#include "file/file_system.h"
#include "store/alias_registry.h"
#include "store/commit_groups.h"
#include "store/directory_locks.h"
#include "store/folder_ways.h"
#include "store/schema_cache.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

class Catalog {
 public:
  // Every file it writes, removes or renames goes through `files`; the
  // sort, the cursors' aids and the freeing of replaced files are `ways`'.
  explicit Catalog(AliasRegistry& aliases, file::FileSystem& files = file::realFileSystem(),
                   std::unique_ptr<FolderWays> ways = machineryWays());

  AliasRegistry& aliases() { return aliases_; }
  DirectoryLocks& locks() { return locks_; }
  // The cursors' posts not yet committed.
  CommitGroups& commitGroups() { return groups_; }

  // Commits every open commit group, then takes `dir`'s lock for reading or
  // writing (DirectoryLocks::forRead, forWrite): what the lock's holder reads
  // next includes every post of this process. Throws as those do, and when a
  // group's commit fails.
  void lockForRead(const std::filesystem::path& dir) const;
  void lockForWrite(const std::filesystem::path& dir) const;
  // Frees the files that tables made anew replace, in the background.
  ReplacedFiles& disposal() { return ways_->replacedFiles(); }
  // Where tables are written: for the writers that make them.
  file::FileSystem& files() const { return files_; }

  // The file of `table` (":ALIAS:FILE", a bare name meaning `defaultAlias`,
  // or with `allowPath` a file path). Throws on an unknown alias or a bad name.
  std::filesystem::path resolve(std::string_view table, std::string_view defaultAlias = "WORK",
                                bool allowPath = false) const;

  // True when the table file exists; false too when its alias is undefined.
  bool isTable(std::string_view table) const;

  // The structure of an existing table, its objects checked. Throws when it
  // is missing, not ours, or holds an object the host does not write
  // (readSchema, table_objects.h).
  Schema schema(const std::filesystem::path& file) const;

  // schema(), and every stored value checked against its field: for SQL
  // that reads the records, as a query does, where no value passes through
  // a cursor's checks. Throws as schema() does, and naming the table, the
  // record and the field of a value that breaks its field (checkStoredValues).
  Schema checkedSchema(const std::filesystem::path& file) const;

  // Keeps `schema` as the structure of `file`, which this process has just
  // made or changed with that structure while holding its directory's write
  // lock (a query's answer and by-product, the table it changed in place, a
  // table made or sorted): the next schema() of the file as it now is reads
  // nothing from it. `valuesChecked` says that every value in it is known to
  // fit its field (none at all, or written by the host's own SQL from tables
  // checked before), so that checkedSchema() does not read them all again.
  // A file that is not there, or has a journal or log beside it, is not kept.
  void rememberWritten(const std::filesystem::path& file, const Schema& schema, bool valuesChecked) const;

  // Makes `file` anew with `schema`, empty; replaces an existing table.
  void create(const std::filesystem::path& file, const Schema& schema);

  // Removes the table file (and nothing else is left beside it).
  void remove(const std::filesystem::path& file);

  // Reorders the records ascending on `fields`, blanks first; positions are
  // rewritten evenly spaced. Crash-safe.
  void sort(const std::filesystem::path& file, const std::vector<std::string>& fields);

  // A cursor on the first record. `displayName` is used in messages.
  std::unique_ptr<Cursor> openCursor(const std::filesystem::path& file, std::string displayName);
  // Whether the cursors opened from now on search with the maps of first
  // positions beside them (the search aid of the folder ways; the default)
  // or plainly.
  // Both answer alike; tests run the cursor's tests both ways.
  void searchCursorsWithMaps(bool maps) { cursorMaps_ = maps; }
  bool cursorsSearchWithMaps() const { return cursorMaps_; }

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
  // schema() or checkedSchema(): from the schema cache where it knows the
  // file so, else through openTable.
  Schema knownSchema(const std::filesystem::path& file, bool checkValues) const;

  std::unique_ptr<FolderWays> ways_;  // first: destroyed last, once nothing hands it files
  AliasRegistry& aliases_;
  file::FileSystem& files_;
  mutable DirectoryLocks locks_;
  mutable CommitGroups groups_;  // registered by the cursors opened here
  mutable SchemaCache schemas_;  // what schema() read, while the files stay as they were
  bool cursorMaps_ = true;
};

}  // namespace dbhost::store
