// A read snapshot of a store of tables, as a scope: every read of the store
// from its construction to its end sees the store as of one instant
// (TableStore::beginSnapshot). A folder's is its read lock; a server's is
// one read-only transaction on the store's connection.
#pragma once

#include "dbhost/error.h"
#include "store/table_store.h"

namespace dbhost::store {

// A read under a snapshot refused because another client swapped in or
// removed the table since the snapshot began: the reader would otherwise
// see a mix of two states. Its message says what to do.
class ReplacedWhileReading : public Error {
 public:
  using Error::Error;
};

class ReadSnapshot {
 public:
  // Begins the snapshot of `store`. REQUIRES: `store` outlives it. Throws
  // as TableStore::beginSnapshot does.
  explicit ReadSnapshot(const TableStore& store) : store_(store) { store_.beginSnapshot(); }
  ~ReadSnapshot() { store_.endSnapshot(); }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  const TableStore& store() const { return store_; }

 private:
  const TableStore& store_;
};

}  // namespace dbhost::store
