// A record cursor on one table file (dbhost::Cursor).
//
// The cursor walks the records in `_pos` order, fetching a small batch at a
// time with a prepared "WHERE _pos > ? ORDER BY _pos LIMIT n" statement, so
// that a table of millions of records is never loaded. It holds one SQLite
// connection on the file for its whole life.
//
// Changes are posted by endEdit() (or by moving, or by close()), each in a
// savepoint of its own: a post that fails leaves no trace, one that succeeds
// is whole. Posts are committed in groups: a group's transaction is
// committed after kGroupPosts posts or kGroupTime after its first, on
// close(), and whenever this process takes a directory lock or another
// cursor reads (DirectoryLocks::commitGroups), so that nobody in the process
// reads past a post. A kill loses at most the group not yet committed, and
// leaves the table as it was after an earlier post: each record is there
// whole or not at all. While the cursor edits, the file uses SQLite's
// write-ahead log (commits without a sync); close() returns it to the
// rollback journal, leaving no side file. A record inserted ahead of the current one gets the
// midpoint of its neighbours' positions; only when no whole number is left
// between them is the table renumbered, in that same transaction.
//
// locate() keeps, per set of condition fields, a prepared statement; the
// first search on a set scans the records in order, the second makes an
// index in the file ("_dbhost_idx_<fields>"), so that later searches are
// index seeks and a single search costs no index.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dbhost/cursor.h"
#include "store/directory_locks.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

class TableCursor final : public Cursor, private CommitGroup {
 public:
  // REQUIRES: `db` is open on `dir`/file, a table file whose structure is
  // `schema` (checked by readSchema), and `locks` outlives the cursor.
  // `writable` is false when the file or its directory cannot be written;
  // edit() then throws. Stands on the first record.
  TableCursor(Database db, Schema schema, std::string name, DirectoryLocks& locks, std::filesystem::path dir,
              bool writable);
  ~TableCursor() override;
  TableCursor(const TableCursor&) = delete;
  TableCursor& operator=(const TableCursor&) = delete;

  const std::string& tableName() const override { return name_; }
  const Schema& schema() const override { return schema_; }
  long long recordCount() override;
  bool first() override;
  bool next() override;
  bool eof() const override { return !onRecord_; }
  Value get(std::string_view field) const override;
  void edit() override;
  void set(std::string_view field, const Value& value) override;
  void endEdit() override;
  void insertBeforeRecord() override;
  bool locate(const std::vector<FieldValue>& conditions) override;
  void close() override;

  // The current record's position (its `_pos`). REQUIRES: !eof() and the
  // record is posted. For tests and diagnostics.
  std::int64_t position() const { return current_.pos; }

  // Commits the posts of the open group, if any. Throws dbhost::Error
  // naming the table when the commit fails (the group's posts are then lost).
  void commitGroup() override;

 private:
  struct Row {
    std::int64_t pos = 0;
    std::vector<Value> values;
  };

  void requireOpen(const char* operation) const;
  int fieldIndex(std::string_view field) const;
  Row readRow(const Statement& stmt) const;
  void fetchAfter(std::int64_t pos);
  bool advance();
  void clearEdits();
  bool hasChanges() const;
  void postPending();
  void postInsert();
  void postUpdate();
  // A post's savepoint, inside the group's transaction (begun when none is
  // open). endPost releases it and may commit the group; abandonPost rolls
  // the post back, leaving the group's earlier posts.
  void beginPost();
  void endPost();
  void abandonPost() noexcept;
  std::int64_t insertPosition();
  std::int64_t renumber(std::int64_t before);
  void ensureIndex(const std::vector<int>& fields);
  std::string selectList() const;

  Database db_;
  Schema schema_;
  std::string name_;
  DirectoryLocks& locks_;
  std::filesystem::path dir_;
  bool writable_;
  bool open_ = true;

  bool onRecord_ = false;   // standing on a record (posted, or new and pending)
  Row current_;
  std::deque<Row> ahead_;   // the records that follow current_, in order

  bool editing_ = false;
  bool inserting_ = false;  // current_ is a new record not yet posted
  bool insertAtEnd_ = false;
  std::int64_t insertBefore_ = 0;  // when !insertAtEnd_: the position the new record goes ahead of
  bool renumbered_ = false;        // the last insertion renumbered the table
  std::vector<Value> edited_;
  std::vector<bool> dirty_;

  bool walMode_ = false;  // switched to the write-ahead log for editing
  bool writeLocked_ = false;  // the directory's write lock is held

  bool groupOpen_ = false;  // a transaction holds posts not yet committed
  int groupPosts_ = 0;
  std::chrono::steady_clock::time_point groupStart_;

  Statement fetch_;
  Statement insert_;    // prepared on the first insertion
  Statement previous_;  // the position ahead of a given one
  struct Locate {
    Statement stmt;
    bool indexed = false;  // made after ensureIndex for its fields
  };
  std::map<std::string, Locate> locates_;  // by condition shape
};

}  // namespace dbhost::store
