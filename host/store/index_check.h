// Whether an index of a table file holds what its definition says.
//
// SQLite takes an index's definition from the text in sqlite_schema and its
// entries from its b-tree, and never compares the two (PRAGMA quick_check
// does not): a file whose text was changed after the index was built
// answers searches with the entries of other columns. The check reads the
// index alone, in its order, and the records alone: the entries must be in
// strictly ascending order, as SQLite compares them (every search through
// the b-tree then finds what it holds), and be the same entries, as many,
// as the records give its columns. The entries are compared by a sum of
// keyed hashes whose key is drawn at random for each process, so that a
// file cannot be made to match a given key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite_db.h"

namespace dbhost::store {

// True when index `indexName` on the records table of the file attached as
// `schemaName` holds exactly the entries (`columns`..., _pos) of its
// records, in order. Throws dbhost::Error when the file cannot be read.
bool indexHoldsItsRecords(Database& db, std::string_view schemaName, const std::string& indexName,
                          const std::vector<std::string>& columns);

}  // namespace dbhost::store
