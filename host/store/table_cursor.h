// A record cursor on one table file (dbhost::Cursor).
//
// The cursor walks the records in `_pos` order, fetching a small batch at a
// time with a prepared "WHERE _pos > ? ORDER BY _pos LIMIT n" statement, so
// that a table of millions of records is never loaded. It holds one SQLite
// connection on the file for its whole life. Every value it reads is checked
// against its field: one that breaks it throws the error naming the table,
// the record and the field.
//
// Changes are posted by endEdit() (or by moving, or by close()), each in a
// savepoint of its own, in the open group of posts (post_group.h, which says
// when a group is committed and what journal it goes to): a post that fails
// leaves no trace, one that succeeds is whole. A set or post that fails
// drops the edit, a new record with it, so that close() does not post half
// of it. The group is also committed whenever this process takes a
// directory lock or another cursor reads the same table
// (CommitGroups::commitOn), so that nobody in the process reads past a post.
// A record inserted ahead of the current one gets the midpoint of its
// neighbours' positions; only when no whole number is left between them is
// the table renumbered, in that same transaction.
//
// A scan of some fields reads them alone, kScanBatch records at a time, with
// a statement of its own selecting just those columns: SQLite then extracts
// one column of each record instead of all of them, and no Value is made for
// a field nobody reads.
//
// locate() is a prepared SQL search per set of condition fields: the first
// record in order whose fields are IS the values. A cursor given a search
// aid (record_search.h) asks it first and reports its posts to it; the aid
// answers as the search would, or leaves the search to it.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbhost/cursor.h"
#include "store/commit_groups.h"
#include "store/cursor_walk.h"
#include "store/directory_locks.h"
#include "store/post_group.h"
#include "store/record_search.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

class TableCursor final : public Cursor, private CursorWalk<CursorRow>, private CommitGroup, private SearchedFile {
 public:
  // What the cursor may be given beside it; it is a whole cursor without.
  struct Aids {
    std::unique_ptr<RecordSearch> search;  // asked before the plain search
    LogFolding foldLog;                    // folds the log in while it posts
  };

  // REQUIRES: `db` is open on `dir`/file, a table file whose structure is
  // `schema` (checked by readSchema), and `locks` and `groups` (where the
  // cursor registers its commit group) outlive the cursor.
  // `writable` is false when the file or its directory cannot be written;
  // edit() then throws. Stands on the first record.
  TableCursor(Database db, Schema schema, std::string name, DirectoryLocks& locks, CommitGroups& groups,
              std::filesystem::path dir, bool writable, Aids aids = {});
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
  using Cursor::scan;
  void scan(const std::vector<std::string>& fields, const std::function<void(Cursor&)>& visit) override;

  // The current record's position (its `_pos`). REQUIRES: !eof() and the
  // record is posted. For tests and diagnostics.
  std::int64_t position() const { return current_.pos; }
  // The search aid the cursor was given, or null. For tests and diagnostics.
  RecordSearch* search() const { return search_.get(); }

  // Commits the posts of the open group, if any. Throws dbhost::Error
  // naming the table when the commit fails (the group's posts are then lost).
  void commitGroup() override;
  FileKey groupFile() const override { return file_; }

 private:
  // The page cache of the cursor's connection, as a cache_size (KiB, negative).
  static constexpr int kSearchCacheKib = -16384;
  // "_pos", quoted for SQL.
  static const std::string& pos();
  using Row = CursorRow;

  void requireOpen(const char* operation) const;
  // requireOpen, and no scan of some fields under way (it only reads).
  void requireWhole(const char* operation) const;
  std::string selectList() const;
  // The current row of `stmt` (the position, then every field). Throws the
  // error naming the table, the record and the field of a stored value that
  // breaks its field.
  Row readRow(const Statement& stmt);
  // The value of column `column` of `stmt`'s current row, at position `pos`,
  // as field `field` stores it; throws as readRow does.
  Value readValue(const Statement& stmt, int column, std::int64_t pos, const Field& field);
  void fetchAfter(std::int64_t pos);
  bool advance();
  // Stands on the record at `pos`. Returns false when there is none.
  bool fetchAt(std::int64_t pos);
  // Steps `stmt`, a bound search selecting selectList(), and stands on the
  // record it finds; returns false when it finds none. Resets it.
  bool standOnFound(Statement& stmt);

  void postPending();
  void postInsert();
  void postUpdate();
  // Rolls a failed post back; the search aid forgets what a rolled-back
  // group took with it.
  void abandonPost() noexcept;
  // Ends a post that succeeded; the group may be committed then.
  void endPost();
  // The position for the pending new record. Runs inside the insert's
  // transaction; a renumbering it needs updates insertBefore_.
  std::int64_t insertPosition();
  std::int64_t renumber(std::int64_t before);

  // The condition fields and stored values of `conditions`; false when a
  // value cannot be held by its field (no record has it).
  bool searchTerms(const std::vector<FieldValue>& conditions, std::vector<int>& fields, std::vector<Value>& values);
  // The plain search: a statement per set of fields; stands on the record found.
  bool locatePlainly(const std::vector<int>& fields, const std::vector<Value>& values);

  // What a search aid is lent (record_search.h).
  Database& db() override { return db_; }
  std::int64_t othersVersion() override { return group_.othersVersion(); }
  void commitPosts() override { commitGroup(); }
  void makeIndex(const std::vector<int>& fields) override;

  Database db_;
  DirectoryLocks& locks_;
  CommitGroups& commitGroups_;
  std::filesystem::path dir_;
  FileKey file_;  // the table file, for the commit groups on it
  bool writable_;
  bool open_ = true;

  bool renumbered_ = false;        // the last insertion renumbered the table
  bool writeLocked_ = false;  // the directory's write lock is held

  PostGroup group_;
  std::unique_ptr<RecordSearch> search_;

  Statement fetch_;
  Statement insert_;    // prepared on the first insertion
  Statement previous_;  // the position ahead of a given one
  Statement byPos_;     // the record at a position
  std::map<std::string, Statement> searches_;  // the plain search, by set of fields

  // A scan of some fields under way (scan(fields, visit)): the current
  // record's values are those of row `row` of `values`, `width` to a row.
  struct FieldScan {
    std::vector<int> slot;     // per field of the schema: its place in a row, or -1 when not read
    std::vector<int> columns;  // per place in a row: the field's index in the schema
    std::vector<Value> values;
    std::size_t width = 0;
    std::size_t row = 0;
  };
  const FieldScan* fieldScan_ = nullptr;  // the scan's own, while it runs
};

}  // namespace dbhost::store
