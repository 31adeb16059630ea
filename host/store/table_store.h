// A store of tables: what the catalog asks of one kind of store, whichever
// it is. Tables are known by their names in the store (TableLocation::name).
// Each operation keeps its promise on every kind: all of its effect or none,
// one writer at a time, readers never waiting on a writer. Messages name the
// table by its name in the store, as the host's messages always have.
//
// A folder of table files is one kind (folder/folder_store.h). A caller
// that must work on a table's file itself asks folder() for the folder; a
// store of another kind answers null there and so shows where it must
// supply its own way.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/cursor.h"
#include "dbhost/field_type.h"
#include "store/work_state.h"

namespace dbhost::store {

class FolderStore;
namespace server {
class ServerStore;
}

class TableStore {
 public:
  virtual ~TableStore() = default;

  // Where the store keeps its tables, for messages (a folder's path).
  virtual std::string where() const = 0;
  // The same place as a command takes it (--set workdir=...), in full: a
  // server's address keeps the connection's settings that where() leaves
  // out.
  virtual std::string placeForCommands() const { return where(); }
  // Where table `name` is kept, for messages (a table file's path).
  virtual std::string placeOf(const std::string& name) const = 0;

  // The name under which table `name` (upper case) is kept: one that
  // differs from it only in case when that is what is there, else `name`.
  virtual std::string locate(const std::string& name) const = 0;
  // Whether table `name` (upper case, found as locate() finds it) exists; a
  // folder that cannot be reached has none, while a server that cannot be
  // reached is an error naming its alias (it says nothing of what it
  // holds). A table that is not there is said so without a lock, one that
  // is under the read lock.
  virtual bool exists(const std::string& name) const = 0;
  // The names of the tables the store may hold, in no set order: every
  // entry that is not the store's own (for a folder, every visible file
  // but SQLite's journals and logs). Their structure is not checked.
  virtual std::vector<std::string> list() const = 0;

  // The structure of table `name`, its objects checked, and with
  // `checkValues` every stored value against its field too (for SQL that
  // reads the records, where no value passes through a cursor's checks).
  // Takes the read lock. Throws dbhost::Error naming the table when it is
  // missing, not a table, holds an object the host does not write, or (with
  // `checkValues`) a value that breaks its field.
  virtual Schema schema(const std::string& name, bool checkValues) const = 0;
  // Keeps `schema` as the structure of table `name`, which this process has
  // just made or changed with it under the write lock, so that the next
  // schema() reads nothing; `valuesChecked` says every value is known to fit
  // its field. Never throws; a table that cannot be identified is not kept.
  virtual void rememberWritten(const std::string& name, const Schema& schema, bool valuesChecked) const = 0;

  // Makes table `name` anew with `schema`, empty, and swaps it in whole for
  // one that exists. Takes the write lock. Throws dbhost::Error "create
  // NAME: ...", the store then as it was.
  virtual void create(const std::string& name, const Schema& schema) = 0;
  // Removes table `name` whole. Takes the write lock. Throws dbhost::Error
  // "delete NAME: ..." when it is missing or cannot be removed.
  virtual void remove(const std::string& name) = 0;
  // Reorders the records ascending on `fields`, blanks first; positions
  // rewritten evenly spaced; the sorted table swapped in whole. Takes the
  // write lock. Throws dbhost::Error "sort NAME: ..." (no field, an unknown
  // one, a failure to write), the table then as it was.
  virtual void sort(const std::string& name, const std::vector<std::string>& fields) = 0;
  // A cursor on the first record of table `name`; `displayName` names it in
  // the cursor's messages. Takes the read lock while opening. Throws as
  // schema() does.
  virtual std::unique_ptr<Cursor> openCursor(const std::string& name, std::string displayName) = 0;

  // Commits this process's open groups of posts, then takes the store's
  // lock for reading or for writing (held until the operation ends, see
  // DirectoryLocks::Operation): what the holder reads next includes every
  // post of this process. Throws when a lock cannot be had or a commit fails.
  virtual void lockForRead() const = 0;
  virtual void lockForWrite() const = 0;

  // Begins a read snapshot (read_snapshot.h): until the matching
  // endSnapshot(), every read of this store (the work mark, exists, a
  // structure, a cursor's records and counts) sees it as of one instant,
  // and a table another client swaps in after that instant is refused
  // rather than read. Snapshots nest; the outermost decides. Here, what the
  // read lock gives: a writer waits for it, so nothing changes under it.
  // REQUIRES: no write to this store until the snapshot ends. Throws as
  // lockForRead() does.
  virtual void beginSnapshot() const { lockForRead(); }
  // Ends the snapshot begun last. Never throws.
  virtual void endSnapshot() const noexcept {}

  // The store's work mark (work_state.h). Takes the read lock. Throws
  // dbhost::Error naming the store when what is kept there is not a mark
  // this host wrote, or it cannot be read.
  virtual WorkMark workMark() const = 0;
  // Marks the store `state` (Unfinished or Finished) by the script `work`,
  // replacing the mark there, durably: the whole mark or the one before.
  // Takes the write lock. Throws dbhost::Error when it cannot be written.
  virtual void markWork(WorkState state, std::string_view work) = 0;
  // Removes the store's mark, durably; a broken one goes too. Returns
  // whether there was one; takes the write lock only then. Throws
  // dbhost::Error when it cannot go, the mark then as it was.
  virtual bool clearWorkMark() = 0;

  // The folder of table files this store is, for the ways that work on the
  // files themselves (SQL attaching them, the page writer); null for a
  // store of another kind.
  virtual FolderStore* folder() { return nullptr; }
  // The schema on a database server this store is, for the ways that work
  // on the server itself (the importer's COPY, the windows' pages); null
  // for a store of another kind.
  virtual server::ServerStore* server() { return nullptr; }
};

}  // namespace dbhost::store
