// The first position of every key of one set of fields, held in memory, so
// that a record cursor's locate() is one hash lookup and one record fetch.
//
// A key is the values of the condition fields, in the order given, encoded
// so that two keys are equal exactly when SQL's IS finds the values equal:
// a blank (NULL) equals a blank, numbers compare by value (an integer and a
// real of the same value, -0.0 and 0.0, are one key), a text equals a text
// of the same bytes, a blob a blob of the same bytes. A value read from a
// table column and a value as a field stores it (storedValue) are encoded
// alike, so a search value meets the records that SQL would match.
//
// The map is complete when built: a key that is not in it is in no record.
// It stays so while its owner reports every change of the records' keys
// (add, remove); one that it cannot follow exactly makes it return false,
// and the owner must then drop it. It holds at most kMaxKeys keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbhost/value.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

// Appends the key encoding of column `column` of the statement's current row.
void appendColumnMatchKey(std::string& key, const Statement& stmt, int column);
// Appends the key encoding of `stored`, a value in the form a field stores it
// (the result of storedValue), as it is bound for a comparison.
void appendValueMatchKey(std::string& key, const Value& stored);

class LocateMap {
 public:
  // The most distinct keys a map holds. At about 100 bytes a key (the node,
  // its bucket and a short key text) this keeps one map within about 26 MB,
  // whatever the table's size; a set of fields with more distinct values is
  // searched through an index in the file instead.
  static constexpr std::size_t kMaxKeys = std::size_t{1} << 18;
  // The most bytes of key texts a map holds: keys of wide fields (up to 255
  // characters each) are kept to 16 MiB in all, on top of the nodes.
  static constexpr std::size_t kMaxKeyBytes = std::size_t{16} << 20;
  // The maps of a read in ranges, before they are merged, hold at most
  // this many times kMaxKeys keys and kMaxKeyBytes bytes together, however
  // many threads read: a key met in several ranges is held once in each,
  // and the threads' maps must not grow with their number (four times one
  // map's bound is what four threads held at most when each had its own).
  static constexpr std::size_t kRangesFactor = 4;

  // Reads `_pos` and the columns `columns` (validated field names) of every
  // record of the table on `db`, in `_pos` order, keeping each key's first
  // position. With `ranges` > 1 the positions are cut into that many
  // ranges, each read as a job of parallel::runJobs on a read-only connection to
  // the file, and the maps are merged in order: such connections see only
  // what is committed. Returns null when the records hold more than kMaxKeys
  // distinct keys, or keys of more than kMaxKeyBytes, or the ranges' maps
  // together more than kRangesFactor times those (the reading stops
  // there). A range that fails is read again, with the rest, in one pass
  // on `db`. Throws dbhost::Error when SQLite fails on `db`.
  // REQUIRES: with `ranges` > 1, `db` holds no uncommitted change.
  static std::unique_ptr<LocateMap> build(Database& db, const std::vector<std::string>& columns, int ranges = 1);

  // The smallest position of a record holding `key`, or none when no
  // record holds it.
  std::optional<std::int64_t> find(const std::string& key) const;

  // A record holding `key` is now at `pos` (inserted, or its key changed to
  // this one). Returns false when the key is new and the map is full
  // (kMaxKeys or kMaxKeyBytes): the map can no longer answer and must be
  // dropped.
  bool add(const std::string& key, std::int64_t pos);

  // The record at `pos` no longer holds `key` (its key changed). When an
  // earlier record holds the key the map is unchanged and true is returned;
  // returns false when it was the key's first record (or the key is not in
  // the map): which record holds the key first now is not known, and the
  // map must be dropped.
  bool remove(const std::string& key, std::int64_t pos);

  std::size_t size() const { return first_.size(); }

 private:
  // What the maps of one read in ranges hold together.
  struct Shared;
  // Reads the records at positions from..to (inclusive). Returns false when
  // their keys pass kMaxKeys or kMaxKeyBytes, or the maps sharing `shared`
  // (when given) pass kRangesFactor times those.
  bool read(Database& db, const std::vector<std::string>& columns, std::int64_t from, std::int64_t to,
            Shared* shared = nullptr);
  // Enters `key` at `pos` unless it is there. Returns false when that takes
  // the map past kMaxKeys or kMaxKeyBytes, or the maps sharing `shared`
  // past kRangesFactor times those.
  bool enter(const std::string& key, std::int64_t pos, Shared* shared = nullptr);

  std::unordered_map<std::string, std::int64_t> first_;
  std::size_t keyBytes_ = 0;
};

}  // namespace dbhost::store
