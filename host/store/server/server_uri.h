// The address of a server alias: a PostgreSQL connection URI whose path an
// alias holds instead of a folder.
//
//   postgresql://user@host:port/db?schema=mailing1
//   postgres://user@/db?host=/run/postgresql&port=5433&schema=mailing1
//
// The `schema` parameter is the host's own: it names the schema that holds
// the alias's tables. So is `role`, optional: the role the connection acts
// as once logged in (SET ROLE), so that the tables a team's members make
// belong to the team's role and any member may replace them. Both are
// taken out before the rest goes to libpq, which
// reads the other parameters in its keyword forms (host=/path for a socket
// folder, port=, sslmode=, ...). A password never comes from the address:
// libpq finds it in its usual places (~/.pgpass or PGPASSFILE, PGPASSWORD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dbhost::store::server {

class ServerUri {
 public:
  // True when `path` is written as a server address (postgresql:// or
  // postgres://) rather than a folder.
  static bool isServerUri(std::string_view path);

  // Reads `uri`. REQUIRES: isServerUri(uri).
  // Throws dbhost::Error, without repeating the address, when it holds a
  // password (saying where passwords go), names no schema or a schema that
  // cannot be one, or is not a connection URI libpq reads.
  static ServerUri parse(std::string_view uri);

  // The schema that holds the tables.
  const std::string& schema() const { return schema_; }
  // The role to act as once logged in; "" for the login role itself.
  const std::string& role() const { return role_; }
  // libpq's connection keywords and values as the address gives them
  // (never a password).
  const std::vector<std::pair<std::string, std::string>>& keywords() const { return keywords_; }
  // The value of keyword `key`, or "" when the address does not give it.
  std::string keyword(std::string_view key) const;

  // The address for messages: user, host or socket folder, port, database,
  // schema and role, and nothing else (no other parameters, nothing secret).
  std::string display() const;
  // The address for a command to use: display()'s and every other
  // parameter the address gave (sslmode=require, ...) but a key file's
  // passphrase (sslpassword), which libpq then asks for.
  std::string address() const;

 private:
  std::string schema_;
  std::string role_;
  std::vector<std::pair<std::string, std::string>> keywords_;
};

// The most bytes of a name on the server (of a schema, table or column):
// it cuts a longer one.
constexpr std::size_t kMostNameBytes = 63;

// Throws dbhost::Error when `name` cannot be a schema or table name on the
// server: empty, longer than the server's 63 bytes (it would cut it), not
// UTF-8, holding a control character, or a name the server keeps for itself
// ("pg_..." or "information_schema"). `what` names it in the message
// ("the schema", "the table").
void checkServerName(std::string_view name, std::string_view what);

}  // namespace dbhost::store::server
