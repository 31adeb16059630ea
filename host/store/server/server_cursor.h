// A record cursor on one server table (dbhost::Cursor), as the folder's
// TableCursor is on a table file.
//
// The cursor walks the records in `_pos` order a page at a time
// (readPage: "_pos > last ORDER BY _pos LIMIT n", one statement a page),
// so that a table of millions of records is never loaded and no reader
// transaction stays open. Every value it reads is checked against its field
// (valueFromServer): one that breaks it is an error naming the table, the
// record and the field.
//
// Posts (endEdit(), a move off an edited record, close()) go into the open
// group of posts, kept here and sent as one batch of changes in one
// transaction (applyChanges, pipelined): after kGroupPosts posts, at the
// first post that ends kGroupTime after the group's first, before this
// cursor reads the server again (so that it reads its own posts), when
// another cursor of the process reads the same table or the process takes
// a store's lock (CommitGroups), and on close(). A group is committed whole
// or not at all: a kill, a lost connection or a refusal before its commit
// loses that group's posts only, and the table is then as after the last
// committed group, every record whole. A set() of a value that does not fit
// its field fails at once, as on files, and drops the edit.
//
// edit() makes this client the schema's one writer (the store's WriterLock),
// held to the end of the command. A record inserted ahead of the current
// one gets the midpoint of its neighbours' positions; only when no whole
// number is left between them is the table renumbered (rebuilt in position
// order, evenly spaced, and swapped in), as the folder cursor renumbers.
//
// locate() is one bound-parameter statement: the first record in `_pos`
// order whose fields hold the values (a blank value: IS NULL), read with
// the position before it, so that an insertBeforeRecord() that follows
// needs no statement of its own. From the second search on one set of
// alpha fields, while this client is the schema's one writer, the first
// record of every key of the set and the position before it are read in
// one statement (FirstPositions) and kept exact through this cursor's
// posts: each search and the insertion ahead of what it found then send
// nothing, and commit no group early (a record the group holds is taken
// from the group). An update of one of the set's fields, a
// renumbering or a commit this cursor did not make drops the positions;
// they are read once more, after that the set is searched plainly.
// One thread per cursor.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dbhost/cursor.h"
#include "store/commit_groups.h"
#include "store/cursor_walk.h"
#include "store/server/first_positions.h"
#include "store/server/server_records.h"

namespace dbhost::store::server {

class ServerStore;

class ServerCursor final : public Cursor, private CursorWalk<Record>, private CommitGroup {
 public:
  static constexpr std::size_t kGroupPosts = 4096;
  static constexpr auto kGroupTime = std::chrono::milliseconds(250);

  // A cursor on table `table` of `store`, whose fields are `schema`, named
  // `displayName` in messages. REQUIRES: `store` and `groups` outlive the
  // cursor. Stands on the first record; throws ServerError when the server
  // refuses the read.
  ServerCursor(ServerStore& store, std::string table, Schema schema, std::string displayName, CommitGroups& groups);
  ~ServerCursor() override;
  ServerCursor(const ServerCursor&) = delete;
  ServerCursor& operator=(const ServerCursor&) = delete;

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

  // Sends the open group of posts, if any, in one transaction. Throws
  // dbhost::Error naming the table when the server refuses it (the group's
  // posts are then lost, the table as after the last group).
  void commitGroup() override;
  FileKey groupFile() const override { return key_; }

 private:
  Connection& conn() const;
  void requireOpen(const char* operation) const;
  void requireWhole(const char* operation) const;
  // Before this cursor reads the server: its own group and the groups of
  // other cursors on the same table are committed, so that it reads them.
  void readPosted();
  bool advance();
  void standOn(Record record);

  void postPending();
  void postUpdate();
  void postInsert();
  // Queues `change` into the open group; commits it when it is full or old.
  void queue(RecordChange change);
  // The position for the pending new record; may renumber the table.
  std::int64_t insertPosition();
  // Rebuilds the table in position order, evenly spaced; returns the new
  // position of the record at `before` (or of the last one before it).
  std::int64_t renumber(std::int64_t before);
  // The highest position of an insertion in the open group below `limit`
  // (of all of them when nullopt), if any.
  std::optional<std::int64_t> groupInsertBelow(std::optional<std::int64_t> limit) const;
  // The first position that a statement `sql` with `params` gives, if any.
  std::optional<std::int64_t> positionFrom(const std::string& sql, const Params& params);

  // One condition of a search: the field's index and its server text.
  struct Condition {
    std::size_t field;
    Param text;
  };
  // The search by first positions (see above): true or false when it
  // answered, nullopt when the plain search must.
  std::optional<bool> locateByFirstPositions(std::vector<Condition> conditions);
  // Stands on the record of row 0 of `found` (the position, the fields,
  // then the position before it). Throws the broken value's error.
  void standOnFound(const Result& found);
  // This cursor's latest post at `pos` in the open group, if any.
  const RecordChange* postedAt(std::int64_t pos) const;
  // The open group's posts change the sets' first positions.
  void followPost(const RecordChange& change);

  // A set of alpha fields searched on, in field order.
  struct SearchSet {
    std::vector<std::size_t> fields;
    int searches = 0;
    int reads = 0;
    std::optional<FirstPositions> first;
  };
  std::vector<SearchSet> searchSets_;
  // The position before the current record on the server, read with it
  // at the connection's commit count `at`.
  struct Neighbour {
    std::int64_t pos = 0;
    std::optional<std::int64_t> before;
    std::uint64_t at = 0;
  };
  std::optional<Neighbour> neighbour_;

  ServerStore& store_;
  std::string table_;  // its name on the server
  CommitGroups& groups_;
  FileKey key_;
  bool open_ = true;

  bool renumbered_ = false;
  bool writeLocked_ = false;

  std::vector<RecordChange> group_;  // the open group of posts
  std::chrono::steady_clock::time_point groupStart_;

  // A scan of some fields under way: the fields read, and where each field
  // of the schema is among them (-1 when not read).
  struct FieldScan {
    std::vector<int> slot;
    const Record* record = nullptr;
  };
  const FieldScan* fieldScan_ = nullptr;
};

}  // namespace dbhost::store::server
