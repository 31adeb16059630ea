// A schema on a database server as a store of tables: the store of a server
// alias, whose path is the server's address (server_uri.h). A thin adapter
// over the layers beside it: ServerSchema keeps the tables, RecordPages and
// the batched changes read and write their records, WriterLock makes this
// client the schema's one writer.
//
// One connection per store, opened at the first operation that needs the
// server, so that naming a server alias costs nothing until it is used.
// Each write runs in one transaction on the server (all of its effect or
// none, what a killed client leaves included); readers take no lock, since
// the server gives each statement a committed state and never makes a
// reader wait on a writer; a read snapshot (beginSnapshot) makes a run of
// reads one committed state. The writer lock, once taken, is held until the
// store goes at the end of the command, or until releaseWriter(), as a
// folder's write lock is (DirectoryLocks): a script's run is one writer
// from its first write to its end.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/commit_groups.h"
#include "store/server/pg_connection.h"
#include "store/server/server_records.h"
#include "store/server/server_uri.h"
#include "store/server/writer_lock.h"
#include "store/table_store.h"

namespace dbhost::store::server {

class ServerStore final : public TableStore {
 public:
  // The store of alias `alias` at `uri`. REQUIRES: `groups` (where its
  // cursors register their posts) outlives the store. Connects to nothing.
  ServerStore(std::string alias, ServerUri uri, CommitGroups& groups);
  ~ServerStore() override;

  std::string where() const override { return uri_.display(); }
  std::string placeForCommands() const override { return uri_.address(); }
  // "NAMES.DB in postgresql://user@host/db?schema=mailing1".
  std::string placeOf(const std::string& name) const override { return name + " in " + uri_.display(); }
  // The server's names are exact: a table is kept under the name asked for.
  std::string locate(const std::string& name) const override { return name; }
  // Unlike a folder that is not there, a server that cannot be reached says
  // nothing of what it holds: throws ServerError naming the alias then.
  bool exists(const std::string& name) const override;
  std::vector<std::string> list() const override;
  // The field list, checked against the table's columns. `checkValues`
  // asks for nothing more: the columns' types and the alpha fields' width
  // checks keep every value the server stores within its field, and every
  // way the records are read (cursor, pages, COPY) checks each value as it
  // converts it (valueFromServer), so a value written past dbhost (a NaN) is
  // an error naming table, record and field wherever it is read.
  Schema schema(const std::string& name, bool checkValues) const override;
  // Keeps nothing: the field list is one small statement away.
  void rememberWritten(const std::string&, const Schema&, bool) const override {}
  void create(const std::string& name, const Schema& schema) override;
  void remove(const std::string& name) override;
  void sort(const std::string& name, const std::vector<std::string>& fields) override;
  std::unique_ptr<Cursor> openCursor(const std::string& name, std::string displayName) override;
  // Commits this process's open groups of posts; takes no lock.
  void lockForRead() const override;
  // Commits the open groups, then takes the schema's writer lock unless it
  // is held. Throws dbhost::Error naming the alias at once when another
  // client holds it.
  void lockForWrite() const override;
  // One REPEATABLE READ READ ONLY transaction on the store's connection,
  // begun now (after this process's groups of posts are committed) and
  // committed by the outermost endSnapshot(). It holds no lock a writer
  // waits on until it reads a table; a table it has read is held to its end,
  // so a writer's swap of that table waits for it (and gives up after half
  // a minute, as for any reader). A table swapped in after the snapshot
  // began would read empty under it: schema() and openCursor() refuse it
  // instead (ReplacedWhileReading), saying another command replaced it.
  // Throws dbhost::Error when the connection is inside a transaction (a
  // write of this store's own), ServerError when the server refuses.
  void beginSnapshot() const override;
  void endSnapshot() const noexcept override;
  // The schema's `_dbhost_work` row (server_work_mark.h); reading takes no
  // lock, writing and removing the writer lock.
  WorkMark workMark() const override;
  void markWork(WorkState state, std::string_view work) override;
  bool clearWorkMark() override;
  ServerStore* server() override { return this; }

  const std::string& alias() const { return alias_; }
  const ServerUri& uri() const { return uri_; }

  // The store's connection, opened at its first use. Throws ServerError
  // naming the alias when the server cannot be reached or refuses it.
  Connection& connection() const;
  // The writer lock, taken now unless it is held; unlike lockForWrite()
  // commits nothing (for a group of posts committing itself). Throws as
  // lockForWrite() does.
  const WriterLock& holdWriter() const;
  // The schema of the user's own on this server, "dbhost_priv_" and the
  // server's name for the user: where a query stages the tables it makes
  // and keeps its by-products (INSERTED.DB, CHANGED.DB), as a folder query
  // keeps them in the private directory. Asked once. Throws ServerError
  // when the server cannot be reached, dbhost::Error when the name would
  // not be a schema's.
  const std::string& scratchSchema() const;
  // Gives up the writer lock, if held, once the writes of a run are over.
  void releaseWriter() { writer_.reset(); }

  // Makes table `name` anew with `schema` and the records `fill` hands to
  // its sink, in order, and swaps it in whole for one that exists, all in
  // one transaction (a killed client leaves the table as it was). Takes the
  // write lock. Throws dbhost::Error "create NAME: ..." (a value that does
  // not fit its field, what the server refuses); an exception from `fill`
  // is passed on; either way the table stays as it was.
  void load(const std::string& name, const Schema& schema, const RecordFill& fill);

 private:
  std::string alias_;
  ServerUri uri_;
  CommitGroups& groups_;
  mutable std::optional<Connection> conn_;
  mutable std::string scratch_;
  // Under a snapshot, that table `name` is the one the snapshot sees: takes
  // its read lock to the snapshot's end, then compares the table the name
  // now names with the one the snapshot's catalog holds. Throws
  // dbhost::Error when another command swapped it in or removed it since.
  void requireSnapshotTable(const std::string& name) const;

  mutable std::optional<WriterLock> writer_;  // destroyed before conn_
  mutable int snapshotDepth_ = 0;
  mutable std::set<std::string> snapshotTables_;  // checked under the open snapshot
};

}  // namespace dbhost::store::server
