// The keys of a change's one link, held in a hash set: the values that the
// other blocks' matching records have in the linked field. A change whose
// target and other blocks are linked by one alpha field tests each target
// record against these keys through the SQL function kMemberFunction (in the
// ways' SQL written so, ways/way_sql.h) instead of `x IN (SELECT ...)`, whose probe of a b-tree costs several
// times a hash lookup over a large table. The function answers exactly as
// the IN does (text compared byte for byte, as the BINARY collation of the
// tables' text columns does); the set is filled once and then only read, so
// that connections on several threads may share it.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "query/query_sql_builder.h"
#include "query/ways/way_hints.h"
#include "store/sqlite_db.h"

namespace dbhost::query {

// member(set, x) is `x IN (keys)` over the keys held in the set.
inline constexpr std::string_view kMemberFunction = "dbhost_member";

// The most bytes of key text held: with the set's own entry for each key
// (some 60 bytes) a set stays within some 30 MB however large the other
// table is; past it the IN runs as it would without a set.
inline constexpr std::size_t kMaxMemberKeyBytes = std::size_t{16} << 20;

class MemberSet {
 public:
  // Runs `keys` (one column: the linked field of the other blocks' matching
  // records) on `db` and holds its distinct values. Returns null, having
  // kept nothing, when they are more than `maxKeys` distinct keys or more
  // than kMaxMemberKeyBytes of text, or when a key is neither text nor blank
  // (no dbhost alpha field holds one). REQUIRES: `db` has the query's tables
  // attached. Throws dbhost::Error when the statement fails.
  static std::unique_ptr<MemberSet> collect(store::Database& db, const SqlStatement& keys, std::size_t maxKeys);

  // What `value IN (keys)` is in SQL for a text `value`: true when it is
  // among the keys; else blank (nullopt) when a key was blank, false when
  // none was (false too over no keys at all).
  std::optional<bool> contains(std::string_view value) const;
  // The same for a value that equals no key (a blob): blank when a key was
  // blank, else false.
  std::optional<bool> containsNone() const;
  // The same for a blank value: blank, but false over no keys at all.
  std::optional<bool> containsBlank() const;

  std::size_t size() const { return keys_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  std::unordered_set<std::string, Hash, std::equal_to<>> keys_;
  bool hasBlank_ = false;
  bool empty_ = true;  // the statement gave no row, not even a blank
};

// Registers kMemberFunction on `db`: member(set, value) with the set bound
// by bindMemberSet. Throws dbhost::Error when SQLite refuses it.
void registerMemberFunction(sqlite3* db);

// Binds `set` to the statement `stmt` prepared from `s`, which then tests
// the link with it; binds nothing when `s` has no such test (its
// hints.member, ways/way_hints.h, is 0).
// REQUIRES: bindParams(stmt, s) has run; `set` is not null where `s` tests
// the link, and outlives `stmt`'s use. Throws dbhost::Error when a binding
// fails.
void bindMemberSet(store::Statement& stmt, const WayStatement& s, const MemberSet* set);

// Runs the way's statement `s` on `db`, its parameters and `set` bound.
// Throws dbhost::Error when the statement fails.
void runWayStatement(store::Database& db, const WayStatement& s, const MemberSet* set);

}  // namespace dbhost::query
