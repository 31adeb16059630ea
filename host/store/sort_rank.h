// A position function for a copy ordered by SQLite: numbers the records as
// they come out of SQLite's sorter and checks that they do come out in
// order. Catalog::sort no longer uses it (it sorts in C++, see table_sort.h,
// and SortedRecordsTable checks the order of its copy); it stays for a copy
// that leaves the ordering to SQL.
//
// Such a copy is one INSERT ... SELECT, so that no value passes through the
// C API; the SELECT reads an ORDER BY subquery and calls
// _dbhost_rank(key 1, ..., key n, _pos) once per record, in the order the
// subquery delivers them. The function returns rank * kPosStep (1, 2, 3 ...
// times the step) and fails the statement when a record's keys and old
// position do not follow the previous record's (NULL first, numbers by
// value, text in binary order), so a sorter that did not deliver in order
// can never leave a wrongly ordered table: the sort fails instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/sqlite_db.h"

namespace dbhost::store {

class SortRank {
 public:
  // Registers _dbhost_rank on `db` for calls with `keys` key arguments plus
  // the old position. REQUIRES: `this` outlives every statement of `db`
  // that calls the function. Throws dbhost::Error when SQLite refuses.
  SortRank(Database& db, int keys);
  SortRank(const SortRank&) = delete;
  SortRank& operator=(const SortRank&) = delete;

  // The number of records ranked so far.
  std::int64_t count() const { return rank_; }

 private:
  // One argument of the previous call, kept for the next comparison.
  struct Key {
    int type = 0;  // SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
  };

  static void call(sqlite3_context* context, int argc, sqlite3_value** argv);
  // <0, 0, >0 as the argument sorts before, with or after the kept key.
  static int compare(sqlite3_value* value, const Key& key);
  static void keep(sqlite3_value* value, Key& key);

  int arguments_;
  std::int64_t rank_ = 0;
  std::vector<Key> previous_;
};

}  // namespace dbhost::store
