// The table service: resolves table names through the aliases to where the
// tables are (TableLocation), and makes, removes, sorts and opens them
// through the store that keeps them (TableStore). Each alias's path says
// what kind of store it is: a folder of table files (folder/folder_store.h)
// or a schema on a database server (server/server_store.h). Input tables
// are never written by an operation that only reads them.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/thread_annotations.h"
#include "dbhost/cursor.h"
#include "dbhost/field_type.h"
#include "file/file_system.h"
#include "store/alias_registry.h"
#include "store/commit_groups.h"
#include "store/directory_locks.h"
#include "store/folder/folder_store.h"
#include "store/folder/folder_ways.h"
#include "store/schema_cache.h"
#include "store/table_location.h"
#include "store/table_store.h"

namespace dbhost::store {

namespace server {
class ServerStore;
}

// Said when a caller asks for the file of a server's table: its records are
// in the server's schema, not in a file that SQL could attach.
inline constexpr const char* kServerTableNoFile = "its records are on the server, not in a file of a folder";

class Catalog {
 public:
  // Every file it writes, removes or renames goes through `files`; the
  // sort, the cursors' aids and the freeing of replaced files are `ways`'.
  explicit Catalog(AliasRegistry& aliases, file::FileSystem& files = file::realFileSystem(),
                   std::unique_ptr<FolderWays> ways = machineryWays());
  ~Catalog();

  AliasRegistry& aliases() { return aliases_; }
  DirectoryLocks& locks() { return locks_; }
  // The cursors' posts not yet committed.
  CommitGroups& commitGroups() { return groups_; }
  // Frees the files that tables made anew replace, in the background.
  ReplacedFiles& disposal() { return ways_->replacedFiles(); }
  // Where tables are written: for the writers that make them.
  file::FileSystem& files() const { return files_; }

  // Where `table` is (":ALIAS:FILE", a bare name meaning `defaultAlias`, or
  // with `allowPath` a file path, whose folder is then its store). Throws
  // dbhost::Error on an unknown alias, a server address that cannot be read
  // or a bad name.
  TableLocation resolve(std::string_view table, std::string_view defaultAlias = "WORK", bool allowPath = false) const;

  // True when the table exists; false too when its alias is undefined.
  // Throws dbhost::Error naming the alias when its server cannot be reached.
  bool isTable(std::string_view table) const;

  // Whether alias `alias` is defined with a server's address.
  bool isServerAlias(std::string_view alias) const;

  // Gives up every lock this command holds, the folders' and the servers'
  // writer locks, once its writes are over (a run's windows only read).
  void releaseLocks();

  // The structure of an existing table, its objects checked. Throws when it
  // is missing, not ours, or holds an object the host does not write
  // (readSchema, table_objects.h).
  Schema schema(const TableLocation& table) const { return table.store().schema(table.name(), false); }

  // schema(), and every stored value checked against its field: for SQL
  // that reads the records, as a query does, where no value passes through
  // a cursor's checks. Throws as schema() does, and naming the table, the
  // record and the field of a value that breaks its field (checkStoredValues).
  Schema checkedSchema(const TableLocation& table) const { return table.store().schema(table.name(), true); }

  // Keeps `schema` as the structure of `table`, which this process has just
  // made or changed with that structure while holding its store's write
  // lock (a query's answer and by-product, the table it changed in place, a
  // table made or sorted): the next schema() of the table as it now is
  // reads nothing from it. `valuesChecked` says that every value in it is
  // known to fit its field (none at all, or written by the host's own SQL
  // from tables checked before), so that checkedSchema() does not read them
  // all again. A table file that is not there, or has a journal or log
  // beside it, is not kept.
  void rememberWritten(const TableLocation& table, const Schema& schema, bool valuesChecked) const {
    table.store().rememberWritten(table.name(), schema, valuesChecked);
  }

  // Makes the table anew with `schema`, empty; replaces an existing table.
  void create(const TableLocation& table, const Schema& schema) { table.store().create(table.name(), schema); }

  // Removes the table (and nothing else is left beside it).
  void remove(const TableLocation& table) { table.store().remove(table.name()); }

  // Reorders the records ascending on `fields`, blanks first; positions are
  // rewritten evenly spaced. Crash-safe.
  void sort(const TableLocation& table, const std::vector<std::string>& fields) {
    table.store().sort(table.name(), fields);
  }

  // A cursor on the first record, named in messages by `displayName`.
  std::unique_ptr<Cursor> openCursor(const TableLocation& table, std::string displayName) {
    return table.store().openCursor(table.name(), std::move(displayName));
  }
  // A cursor on the first record, named in messages as it was asked for.
  std::unique_ptr<Cursor> openCursor(const TableLocation& table) {
    return openCursor(table, table.displayName());
  }

  // Commits every open commit group, then takes the lock of the table's
  // store for reading or writing: what the lock's holder reads next
  // includes every post of this process. Throws as TableStore's do.
  void lockForRead(const TableLocation& table) const { table.store().lockForRead(); }
  void lockForWrite(const TableLocation& table) const { table.store().lockForWrite(); }

  // The folder of table files that keeps `table`, for a caller that works on
  // the file itself; throws dbhost::Error "`operation` TABLE: ..." naming
  // the server alias when its store is a server's.
  FolderStore& folderOf(const TableLocation& table, std::string_view operation) const;

  // The store of alias `alias` (a folder's or a server's: where the work
  // marks of a script's runs are kept), or null when the alias is
  // undefined. Connects to nothing.
  TableStore* storeOfAlias(std::string_view alias) const { return aliasStore(alias); }

  // Whether the cursors opened from now on search with the maps of first
  // positions beside them (the search aid of the folder ways; the default)
  // or plainly. Both answer alike; tests run the cursor's tests both ways.
  void searchCursorsWithMaps(bool maps) { services_.cursorsSearchWithMaps = maps; }
  bool cursorsSearchWithMaps() const { return services_.cursorsSearchWithMaps; }

  // The same, for SQL over the table files themselves (the query service
  // attaches them): the file of `table` as resolve() finds it, and the
  // folder operations on a file or a directory by its path. resolveFile()
  // of a server table throws kServerTableNoFile, naming the alias (the caller
  // names the table). The query service asks queryTable().
  std::filesystem::path resolveFile(std::string_view table, std::string_view defaultAlias = "WORK") const;

  // A table of a query: a folder's by its file; a server alias's by the
  // relative path SCHEMA/NAME.DB (never a folder's file, which is absolute)
  // and the alias's store, whose connection runs the query.
  struct QueryTable {
    std::filesystem::path file;
    server::ServerStore* server = nullptr;
  };
  // Where `table` is for the query service. Throws as resolve() does.
  QueryTable queryTable(std::string_view table, std::string_view defaultAlias = "WORK") const;
  // The location of the table file `file` (one that SQL made), named in
  // messages by `displayName`, by default its file name.
  TableLocation locationOfFile(const std::filesystem::path& file, std::string displayName = {}) const;
  Schema checkedSchema(const std::filesystem::path& file) const;
  void rememberWritten(const std::filesystem::path& file, const Schema& schema, bool valuesChecked) const;
  void lockForRead(const std::filesystem::path& dir) const;
  void lockForWrite(const std::filesystem::path& dir) const;

 private:
  // The store of the folder `dir`, made at its first use; lives as long as
  // the catalog.
  FolderStore& folderAt(const std::filesystem::path& dir) const;
  // The store of alias `alias` at `path`, a folder's or a server's, or null
  // when the alias is undefined; a server's is made at its first use and
  // lives as long as the catalog.
  TableStore* aliasStore(std::string_view alias) const;

  std::unique_ptr<FolderWays> ways_;  // first: destroyed last, once nothing hands it files
  AliasRegistry& aliases_;
  file::FileSystem& files_;
  mutable DirectoryLocks locks_;
  mutable CommitGroups groups_;  // registered by the cursors opened here
  mutable SchemaCache schemas_;  // what schema() read, while the files stay as they were
  mutable FolderServices services_;
  mutable Mutex foldersMutex_;
  mutable std::map<std::filesystem::path, std::unique_ptr<FolderStore>> folders_ DBHOST_GUARDED_BY(foldersMutex_);
  // By alias, address: the stores of the server aliases used.
  mutable std::map<std::string, std::unique_ptr<server::ServerStore>> servers_ DBHOST_GUARDED_BY(foldersMutex_);
};

}  // namespace dbhost::store
