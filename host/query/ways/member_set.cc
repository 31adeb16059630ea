#include "query/ways/member_set.h"

#include <string>

#include "dbhost/error.h"
#include "query/query_params.h"

namespace dbhost::query {

namespace {

// The type tag of the set's pointer: SQLite hands the pointer only to a
// function that asks for it by this very tag.
constexpr const char* kMemberSetTag = "dbhost_member_set";

// member(set, value): `value IN (keys)` with the keys held in `set`.
void member(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* set = static_cast<const MemberSet*>(sqlite3_value_pointer(argv[0], kMemberSetTag));
  if (!set) {
    sqlite3_result_error(ctx, "membership test without its set of keys", -1);
    return;
  }
  std::optional<bool> in;
  switch (sqlite3_value_type(argv[1])) {
    case SQLITE_NULL: in = set->containsBlank(); break;
    case SQLITE_BLOB: in = set->containsNone(); break;  // a blob never equals a text
    default: {
      // A number compares as the text that the column's text affinity makes
      // of it, which is the text SQLite gives here.
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
      if (!text) {
        sqlite3_result_error_nomem(ctx);
        return;
      }
      in = set->contains(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[1]))));
      break;
    }
  }
  if (in) {
    sqlite3_result_int(ctx, *in ? 1 : 0);
  } else {
    sqlite3_result_null(ctx);
  }
}

}  // namespace

std::unique_ptr<MemberSet> MemberSet::collect(store::Database& db, const SqlStatement& keys, std::size_t maxKeys) {
  auto set = std::make_unique<MemberSet>();
  store::Statement stmt = db.prepare(keys.sql);
  bindParams(stmt, keys);
  std::size_t bytes = 0;
  while (stmt.step()) {
    set->empty_ = false;
    switch (stmt.columnType(0)) {
      case SQLITE_NULL: set->hasBlank_ = true; continue;
      case SQLITE_TEXT: break;
      default: return nullptr;
    }
    const std::string_view key = stmt.columnTextView(0);
    if (set->keys_.find(key) != set->keys_.end()) continue;
    bytes += key.size();
    if (set->keys_.size() >= maxKeys || bytes > kMaxMemberKeyBytes) return nullptr;
    set->keys_.emplace(key);
  }
  return set;
}

std::optional<bool> MemberSet::contains(std::string_view value) const {
  if (keys_.find(value) != keys_.end()) return true;
  return containsNone();
}

std::optional<bool> MemberSet::containsNone() const {
  if (hasBlank_) return std::nullopt;
  return false;
}

std::optional<bool> MemberSet::containsBlank() const {
  if (empty_) return false;
  return std::nullopt;
}

void registerMemberFunction(sqlite3* db) {
  if (sqlite3_create_function_v2(db, std::string(kMemberFunction).c_str(), 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                 nullptr, member, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw Error("cannot register the SQL function " + std::string(kMemberFunction) + ": " + sqlite3_errmsg(db));
  }
}

void bindMemberSet(store::Statement& stmt, const WayStatement& s, const MemberSet* set) {
  const int at = s.hints.member.setParam;
  if (at == 0) return;
  // A null set leaves the parameter blank: the function then fails, rather
  // than answer without its keys.
  if (set && sqlite3_bind_pointer(stmt.raw(), at, const_cast<MemberSet*>(set), kMemberSetTag, nullptr) != SQLITE_OK) {
    throw Error("cannot bind the set of keys of the link");
  }
}

void runWayStatement(store::Database& db, const WayStatement& s, const MemberSet* set) {
  store::Statement stmt = db.prepare(s.sql);
  bindParams(stmt, s);
  bindMemberSet(stmt, s, set);
  stmt.run();
}

}  // namespace dbhost::query
