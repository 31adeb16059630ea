// A record cursor on one table file (dbhost::Cursor).
//
// The cursor walks the records in `_pos` order, fetching a small batch at a
// time with a prepared "WHERE _pos > ? ORDER BY _pos LIMIT n" statement, so
// that a table of millions of records is never loaded. It holds one SQLite
// connection on the file for its whole life (and, once it posts, the
// LogCheckpointer another).
//
// Changes are posted by endEdit() (or by moving, or by close()), each in a
// savepoint of its own: a post that fails leaves no trace, one that succeeds
// is whole. A set or post that fails drops the edit, a new record with it, so
// that close() does not post half of it. Posts are committed in groups: a group's transaction is
// committed after kGroupPosts posts or kGroupTime after its first, on
// close(), and whenever this process takes a directory lock or another
// cursor reads the same table (CommitGroups::commitOn), so that nobody in
// the process reads past a post; what a kill then takes is dbhost::Cursor's
// promise (dbhost/cursor.h). While the cursor edits, the file uses SQLite's
// write-ahead log (commits without a sync), which a thread of its own folds
// into the file after each group commit (LogCheckpointer); close() folds in
// the rest and returns the file to the rollback journal, leaving no side
// file. A record inserted ahead of the current one gets the
// midpoint of its neighbours' positions; only when no whole number is left
// between them is the table renumbered, in that same transaction.
//
// A scan of some fields reads them alone, kScanBatch records at a time, with
// a statement of its own selecting just those columns: SQLite then extracts
// one column of each record instead of all of them, and no Value is made for
// a field nobody reads, so a pass over one field of a large table costs a
// fraction of a whole scan.
//
// locate() keeps, per set of condition fields, a prepared statement; the
// first search on a set scans the records in order, so that a single search
// costs no more than one pass. On a file of Tuning::parallelBytes or more
// that scan reads only the first Tuning::firstStretch records: a record
// found there is the answer; else the map below is read at once, by several
// threads, and answers. The second search (or the first, so) reads the
// set's fields of every record once and keeps, in memory, each key's first
// position (LocateMap): later searches are a hash lookup and a fetch by
// position, and nothing is added to the file. The cursor keeps the map exact through its own posts
// (an insertion lowers its key's first position; an edit that moves the
// first record of a key away from it, or a renumbering, drops the map, to be
// built again once), and drops it when another connection has changed the
// file (SQLite's data_version). A set whose fields hold more than
// LocateMap::kMaxKeys distinct keys, or whose map was dropped again after
// its rebuild, is searched through an index made in the file
// ("_dbhost_idx_<fields>"), or by a scan where the file may not be changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "dbhost/cursor.h"
#include "store/commit_groups.h"
#include "store/directory_locks.h"
#include "store/fast/locate_map.h"
#include "store/fast/log_checkpointer.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

class TableCursor final : public Cursor, private CommitGroup {
 public:
  // REQUIRES: `db` is open on `dir`/file, a table file whose structure is
  // `schema` (checked by readSchema), and `locks` and `groups` (where the
  // cursor registers its commit group) outlive the cursor.
  // `writable` is false when the file or its directory cannot be written;
  // edit() then throws. Stands on the first record.
  TableCursor(Database db, Schema schema, std::string name, DirectoryLocks& locks, CommitGroups& groups,
              std::filesystem::path dir, bool writable);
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

  // Sizes that choose how locate() searches (see above).
  struct Tuning {
    // A file of this size or more has its maps read by several threads side
    // by side, and a first search scans only the first stretch serially; a
    // smaller file is read in one pass, where starting threads and
    // connections would cost more than they save.
    std::int64_t parallelBytes = parallel::kSplitBytes;
    // The records a first search on such a file scans in order before it
    // reads the map: a record near the start is found at once,
    // one further on or missing costs one parallel read, not a serial pass.
    std::int64_t firstStretch = 4096;
  };
  // Replaces the sizes, for tests on small tables. REQUIRES: firstStretch >= 1.
  void tune(const Tuning& tuning) { tuning_ = tuning; }
  // How many maps this cursor has read so far, rebuilds included. For tests
  // and diagnostics.
  int mapsRead() const { return mapsRead_; }

  // Commits the posts of the open group, if any. Throws dbhost::Error
  // naming the table when the commit fails (the group's posts are then lost).
  void commitGroup() override;
  FileKey groupFile() const override { return file_; }

 private:
  // The page cache of the cursor's connection, as a cache_size (KiB, negative).
  static constexpr int kSearchCacheKib = -16384;
  // "_pos", quoted for SQL.
  static const std::string& pos();
  struct Row {
    std::int64_t pos = 0;
    std::vector<Value> values;
  };

  void requireOpen(const char* operation) const;
  // requireOpen, and no scan of some fields under way (it only reads).
  void requireWhole(const char* operation) const;
  int fieldIndex(std::string_view field) const;
  // The current row of `stmt` (the position, then every field). Throws the
  // error naming the table, the record and the field of a stored value that
  // breaks its field.
  Row readRow(const Statement& stmt);
  // The value of column `column` of `stmt`'s current row, at position `pos`,
  // as field `field` stores it; throws as readRow does.
  Value readValue(const Statement& stmt, int column, std::int64_t pos, const Field& field);
  void fetchAfter(std::int64_t pos);
  bool advance();
  void clearEdits();
  // Drops the edit under way after a failed set or post: a new record not
  // posted goes, the cursor stands where it stood before, no longer editing.
  void abandonEdit() noexcept;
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

  struct Locate;
  // The search statement of a set of fields: the first record in order
  // whose fields are IS the bound values; when `bounded`, at a position no
  // greater than one more bound value.
  std::string locateSql(const std::vector<int>& fields, bool bounded = false) const;
  // Runs the locate's statement with `values`; stands on the record found.
  bool locateByStatement(Locate& l, const std::vector<Value>& values);
  // Runs `stmt`, a locateSql of `fields`, with `values` (and `upTo` when it
  // is bounded); stands on the record found.
  bool locateBy(Statement& stmt, const std::vector<int>& fields, const std::vector<Value>& values,
                const std::int64_t* upTo = nullptr);
  // The map path of a repeated search: builds the map when there is none
  // and the set may have one. Returns false when the set is to be searched
  // by statement instead; else sets `found`.
  bool locateByMap(Locate& l, const std::vector<Value>& values, bool& found);
  // Reads the map of `l` (l.mapBuilds counts it). Returns false, setting
  // l.byStatement, when the set may not have one (built twice already, or
  // too many keys).
  bool buildMap(Locate& l);
  // The first search of `l` on a file of Tuning::parallelBytes or more:
  // scans the first stretch, then answers from the map. Returns false when
  // neither could answer (the set has too many keys for a map); else sets
  // `found`.
  bool locateFirstOnLargeFile(Locate& l, const std::vector<Value>& values, bool& found);
  // The size of the table file in bytes, as its pages count it.
  std::int64_t fileBytes();
  // Stands on the record at `pos`. Returns false when there is none.
  bool fetchAt(std::int64_t pos);
  // Per field, the key encoding of what the file holds in the record at
  // `pos` (all blank when there is none).
  std::vector<std::string> fileParts(std::int64_t pos);
  std::int64_t dataVersion();
  // Per field of the schema, the key encoding of its value in a posted
  // record: `parts` holds one entry per field; a map's key is its fields'
  // parts one after another.
  static std::string keyOf(const Locate& l, const std::vector<std::string>& parts);
  // The parts of the record about to be posted: an edited field as it is
  // bound, any other from `unchanged` (or blank for a new record).
  std::vector<std::string> postedParts(const std::vector<std::string>* unchanged) const;
  bool hasMaps() const;
  // Whether a map is kept for a set holding a field marked in `fields`.
  bool mapsWatch(const std::vector<bool>& fields) const;
  // Follows a posted insertion or edit in every map (see the header).
  void mapInserted(std::int64_t pos, const std::vector<std::string>& parts);
  void mapUpdated(std::int64_t pos, const std::vector<std::string>& before, const std::vector<std::string>& after);
  // Drops the map of `l`; the next search builds it again if it may.
  static void dropMap(Locate& l) noexcept;
  void dropMaps() noexcept;

  Database db_;
  Schema schema_;
  std::string name_;
  DirectoryLocks& locks_;
  CommitGroups& commitGroups_;
  std::filesystem::path dir_;
  FileKey file_;  // the table file, for the commit groups on it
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
  // Folds the log into the file after each group commit, while in the log.
  std::unique_ptr<LogCheckpointer> checkpointer_;
  bool writeLocked_ = false;  // the directory's write lock is held

  bool groupOpen_ = false;  // a transaction holds posts not yet committed
  int groupPosts_ = 0;
  std::chrono::steady_clock::time_point groupStart_;

  Statement fetch_;
  Statement insert_;    // prepared on the first insertion
  Statement previous_;  // the position ahead of a given one
  Statement byPos_;     // the record at a position
  Statement dataVersion_;
  Statement savepoint_;  // a post's savepoint, and its release
  Statement release_;
  struct Locate {
    std::vector<int> fields;  // the condition fields, in the order given
    Statement stmt;           // a scan, or an index seek once indexed
    bool indexed = false;     // made after ensureIndex for its fields
    std::unique_ptr<LocateMap> map;
    std::int64_t mapVersion = 0;  // the file's data_version when the map was read
    int mapBuilds = 0;
    bool byStatement = false;  // no map any more: too many keys, or dropped after its rebuild
  };
  std::map<std::string, Locate> locates_;  // by condition shape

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
  Tuning tuning_;
  int mapsRead_ = 0;
};

}  // namespace dbhost::store
