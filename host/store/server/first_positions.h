// The first record of each key of a set of alpha fields in a server table,
// with the position before it: what a cursor's repeated locate() on those
// fields asks, and what an insertBeforeRecord() after it asks, read in one
// statement instead of a search and a neighbour's query per key. The
// cursor keeps it exact through its own posts (inserted(), updated()) and
// drops it when it cannot (an update of one of its fields, a renumbering,
// a write it did not make); it is valid only for the commits of the
// connection it was read at (`readAt`).
//
// Only alpha fields: their text is stored and compared byte for byte
// (COLLATE "C"), so a key's text from the server is the text a locate
// binds, and blank is NULL on both sides.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbhost/value.h"
#include "store/server/pg_connection.h"
#include "store/server/server_records.h"

namespace dbhost::store::server {

class FirstPositions {
 public:
  // A first record as read (or as this cursor's posts left it), and the
  // highest position before it.
  struct First {
    std::vector<Value> values;
    std::optional<std::int64_t> before;
  };

  // Reads the first record of every key of `fields` (indexes into
  // `schema`) in `table`, in one statement. Returns nullopt when the table
  // holds more than `maxKeys` keys (they would cost more memory than the
  // searches are worth). Throws ServerError naming `table`, BrokenValue for
  // a value that breaks its field.
  static std::optional<FirstPositions> read(Connection& conn, std::string_view table, const Schema& schema,
                                            const std::vector<std::size_t>& fields, std::size_t maxKeys);

  // The first position holding `key` (one server text per field, nullopt
  // for blank), if any.
  std::optional<std::int64_t> find(const Params& key) const;
  // The record at `pos` as read, if it is one of the first records.
  const First* at(std::int64_t pos) const;
  // A record holding `key` was inserted at `pos`.
  void inserted(const Params& key, std::int64_t pos);
  // The record at `pos` now holds `values` (none of the key's fields changed).
  void updated(std::int64_t pos, const std::vector<Value>& values);

  // The connection's commit count when the positions were last exact.
  std::uint64_t readAt = 0;

 private:
  static std::string encode(const Params& key);
  std::unordered_map<std::string, std::int64_t> first_;
  std::map<std::int64_t, First> records_;
};

}  // namespace dbhost::store::server
