// Inserts CSV records into the records table of a (staged) table file.
//
// Records go in many rows per INSERT statement, which spares SQLite most of
// its per-statement work (a cursor opened and a B-tree descended for every
// row): full batches through one prepared statement, the last few records
// through a second one sized for them. Positions are `_pos` = i * kPosStep
// for the i-th record (from 1). Alpha texts that fit their width are bound
// straight from the input without a copy; every other value goes through
// store::bindValue.
#pragma once

#include <cstdint>

#include "dbhost/field_type.h"
#include "io/csv_reader.h"
#include "store/sqlite_db.h"

namespace dbhost::io {

class RecordInserter {
 public:
  // REQUIRES: `db` is open on a table file of `schema` (inside a transaction,
  // for speed) and outlives the inserter; exactly `total` records will be
  // added.
  RecordInserter(store::Database& db, const Schema& schema, long long total);

  // Adds the reader's current record after the ones added before.
  // REQUIRES: the reader's input stays mapped until finish().
  // Throws dbhost::Error naming the line and field when a value is not of
  // its field's type, and when more than `total` records come.
  void add(const CsvReader& reader);

  // Writes out the last batch. Throws dbhost::Error when fewer than `total`
  // records were added (the input changed between the passes).
  void finish();

  long long added() const { return added_; }

 private:
  void bindRecord(store::Statement& stmt, int firstParam, const CsvReader& reader);

  const Schema& schema_;
  long long total_;
  long long added_ = 0;
  int batchRows_;
  long long fullBatches_;      // records in full batches
  store::Statement batch_;     // batchRows_ rows
  store::Statement tail_;      // the rest: total_ - fullBatches_ rows (none if 0)
};

}  // namespace dbhost::io
