// The sorted records of a RecordSorter as a table that SQLite reads: an
// eponymous virtual table "_dbhost_sorted" with a column for the new
// position and one per field, so that the sorted copy is one
//   INSERT INTO records(_pos, ...) SELECT * FROM _dbhost_sorted
// with the table's write cursor open throughout, instead of one statement
// per record. Values reach SQLite as pointers into the sorter's buffers.
//
// The table numbers the records rank * kPosStep as they come, and fails the
// statement when a record's key does not rise over the one before (the keys
// hold the old position, so none are equal), so a wrong order can never be
// written: the copy fails instead.
#pragma once

#include <cstdint>
#include <string>

#include "store/record_sorter.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

class SortedRecordsTable {
 public:
  // Registers the table on `db` over `sorter`, whose payloads hold `fields`
  // values each, encoded by appendPayloadColumn(). REQUIRES: sorter.finish()
  // called; `this` and `sorter` outlive every statement of `db` that reads
  // the table; the table is read once. Throws dbhost::Error when SQLite
  // refuses the module.
  SortedRecordsTable(Database& db, RecordSorter& sorter, int fields);
  SortedRecordsTable(const SortedRecordsTable&) = delete;
  SortedRecordsTable& operator=(const SortedRecordsTable&) = delete;

  // The number of records delivered so far.
  std::int64_t delivered() const { return rank_; }

 private:
  struct Cursor;
  struct Module;

  RecordSorter& sorter_;
  int fields_;
  std::int64_t rank_ = 0;
  bool started_ = false;
  std::string previous_;  // the key of the record delivered last
};

// A record's values as the sort carries them: per field a tag, then the
// value (8 bytes for a number, a length and the bytes for a text or blob).
void appendPayloadColumn(std::string& payload, sqlite3_stmt* stmt, int column);

}  // namespace dbhost::store
