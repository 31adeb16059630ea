// A connection to the server of a server alias: RAII over libpq's PGconn.
//
// Every statement goes through exec with its values as bound parameters
// (PQexecParams, text format); SQL is never built from values. Names go
// into SQL only through quoteName, the server's own identifier quoting.
// Each failure is thrown as a ServerError in the user's words, naming the
// alias and the table (server_error.h).
//
// A connection is used by one thread at a time.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/server/server_error.h"
#include "store/server/server_uri.h"

namespace dbhost::store::server {

// A parameter in the server's text form; nullopt is NULL.
using Param = std::optional<std::string>;
using Params = std::vector<Param>;

// The result of a statement (RAII over PGresult).
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  int rows() const { return PQntuples(result_.get()); }
  int columns() const { return PQnfields(result_.get()); }
  bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  // The text of a value ("" for NULL).
  std::string_view text(int row, int column) const {
    return {PQgetvalue(result_.get(), row, column),
            static_cast<size_t>(PQgetlength(result_.get(), row, column))};
  }
  const PGresult* get() const { return result_.get(); }
  // The number of rows a statement changed.
  std::int64_t changed() const;

 private:
  struct Free {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  std::unique_ptr<PGresult, Free> result_;
};

class Connection {
 public:
  // Connects to the server `uri` names, for alias `alias`; the session
  // speaks UTF-8 and ISO dates, and checks every second that its client is
  // still there while it runs a statement. The password, if one is asked, comes from
  // libpq's usual places. Throws ServerError saying whether the server
  // could not be reached, asked a password none was found for, refused the
  // password, or refused the connection.
  static Connection open(const ServerUri& uri, std::string alias);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection() = default;

  const ServerPlace& place() const { return place_; }
  const std::string& schema() const { return schema_; }
  PGconn* raw() const { return conn_.get(); }

  // Runs one statement with bound parameters ($1, $2, ...). Throws
  // ServerError naming `table` when the server refuses it.
  Result exec(std::string_view sql, const Params& params = {}, std::string_view table = {});

  // Runs `sql`, a COPY ... FROM STDIN, and sends what `fill` hands to its
  // writer (data in the COPY text format, any cut). Throws ServerError
  // naming `table` when the server refuses the data; an exception from
  // `fill` ends the COPY as failed and is passed on.
  void copyIn(std::string_view sql, const std::function<void(const std::function<void(std::string_view)>&)>& fill,
              std::string_view table = {});
  // Runs `sql`, a COPY ... TO STDOUT, and hands each row's line (without
  // its line break) to `row`. Throws ServerError naming `table`.
  void copyOut(std::string_view sql, const std::function<void(std::string_view)>& row, std::string_view table = {});

  // `name` quoted as an identifier by the server's library, so that no
  // quote, space or other character in it can change the SQL.
  std::string quoteName(std::string_view name) const;
  // "schema"."name" in this connection's schema.
  std::string qualified(std::string_view name) const { return quoteName(schema_) + "." + quoteName(name); }

  // True while the connection is inside a transaction block.
  bool inTransaction() const;
  // How many transactions this connection has committed (Transaction's,
  // the way every write of the store runs): what it read before and
  // still holds is current while the count stays the same and no other
  // client writes (the schema's writer lock).
  std::uint64_t commits() const { return commits_; }
  void countCommit() { ++commits_; }
  // The process number of the connection's server process.
  int serverPid() const { return PQbackendPID(conn_.get()); }

  // The error for a failed result or a failed connection, naming `table`.
  ServerError failure(const PGresult* result, std::string_view table) const;

 private:
  struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  Connection(PGconn* conn, ServerPlace place, std::string schema)
      : conn_(conn), place_(std::move(place)), schema_(std::move(schema)) {}
  // Acts as `role` from here on (SET ROLE). Throws ServerError, in the
  // user's words, when the login role may not.
  void actAs(const std::string& role);

  std::unique_ptr<PGconn, Finish> conn_;
  ServerPlace place_;
  std::string schema_;
  std::uint64_t commits_ = 0;
};

// A transaction around one host operation: BEGIN when the connection is
// idle, else a savepoint inside the caller's transaction, so that an
// operation is all or nothing either way. Rolled back when destroyed
// without commit().
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  // Throws ServerError when the server refuses the commit.
  void commit();

 private:
  Connection& conn_;
  bool nested_ = false;
  bool done_ = false;
};

}  // namespace dbhost::store::server
