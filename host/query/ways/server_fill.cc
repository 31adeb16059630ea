/*
 * Turns the text of an INSERT ... SELECT into the SELECT of a table made whole. fillByCreate
 * checks the statement's head against the expected table, has quotedNames read the column list,
 * and wraps the rest as a subquery whose columns are named by their place in that list. Each check
 * that fails returns nullopt before the server is asked to create anything, so the caller can
 * still run the statement as it stands.
 */
#include "query/ways/server_fill.h"

#include <string_view>
#include <vector>

#include "store/server/server_schema.h"
#include "store/server/server_values.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace pg = store::server;

namespace {

// The names of `"a", "b""c", ...` up to the closing ") " at `at`, which it
// moves past; nullopt when the text is not such a list.
std::optional<std::vector<std::string>> quotedNames(const std::string& sql, size_t& at) {
  std::vector<std::string> names;
  for (;;) {
    if (at >= sql.size() || sql[at] != '"') return std::nullopt;
    std::string name;
    for (++at;; ++at) {
      if (at >= sql.size()) return std::nullopt;
      if (sql[at] != '"') {
        // Quotes are undone as they are read: the listed name "b""c" comes out as b"c, so that it
        // compares equal to the plain field name.
        name += sql[at];
      } else if (at + 1 < sql.size() && sql[at + 1] == '"') {
        name += '"';
        ++at;
      } else {
        break;
      }
    }
    ++at;
    names.push_back(std::move(name));
    // Here at may equal sql.size(); compare accepts that and finds no match, so a text that ends
    // after a name is declined.
    if (sql.compare(at, 2, ", ") == 0) {
      at += 2;
      continue;
    }
    if (sql.compare(at, 2, ") ") != 0) return std::nullopt;
    at += 2;
    return names;
  }
}

}  // namespace

std::optional<long long> fillByCreate(const pg::WriterLock& lock, const std::string& schemaName,
                                      const std::string& name, const Schema& schema, const std::string& sql,
                                      const pg::Params& params) {
  pg::Connection& conn = lock.connection();
  const std::string prefix = "INSERT INTO " + conn.quoteName(schemaName) + "." + conn.quoteName(name) + "(";
  if (sql.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  size_t at = prefix.size();
  const std::optional<std::vector<std::string>> listed = quotedNames(sql, at);
  if (!listed || sql.compare(at, 7, "SELECT ") != 0) return std::nullopt;
  // Where each listed column goes: the position, or a field.
  const auto indexOf = [&](std::string_view column) {
    for (size_t k = 0; k < listed->size(); ++k) {
      if ((*listed)[k] == column) return static_cast<int>(k);
    }
    return -1;
  };
  const int pos = indexOf(store::kPosColumn);
  if (pos < 0) return std::nullopt;
  // Counts the listed columns that found a place, starting with the position column.
  size_t known = 1;
  std::string select = "SELECT CAST(s.c" + std::to_string(pos) + " AS bigint) AS " + conn.quoteName(store::kPosColumn);
  for (const Field& field : schema) {
    const int k = indexOf(field.name);
    const std::string type(pg::serverTypeName(field.type));
    // A field listed third reads s.c2. One that is not listed becomes a NULL cast to its type,
    // since a bare NULL would not give the new column that type.
    select += ", CAST(" + (k < 0 ? std::string("NULL") : "s.c" + std::to_string(k)) + " AS " + type + ")";
    if (field.type.kind == TypeKind::Alpha) select += " COLLATE \"C\"";
    select += " AS " + conn.quoteName(field.name);
    if (k >= 0) ++known;
  }
  // A name listed twice is declined here as well, because indexOf finds just its first place and
  // known stays short.
  if (known != listed->size()) return std::nullopt;  // a column that is no field
  std::string aliases;
  for (size_t k = 0; k < listed->size(); ++k) aliases += (k ? ", c" : "c") + std::to_string(k);
  // The SELECT is kept word for word, so its parameters still match params. Three listed columns
  // give the alias list s(c0, c1, c2).
  select += " FROM (" + sql.substr(at) + ") AS s(" + aliases + ")";
  return pg::ServerSchema(conn, schemaName).createStagedAs(lock, name, schema, select, params);
}

}  // namespace dbhost::query
