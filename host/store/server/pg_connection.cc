/*
 * Wraps a libpq connection to a PostgreSQL server and turns failed statements into ServerError.
 * Opening it connects, or works out why that failed, and then sets up the session before the
 * caller gets it. Statements and bulk copies check the status of their result and build their
 * errors in failure(). When a copy's callback throws, the copy is first brought to its end,
 * because libpq takes no new command until then. A Transaction inside another becomes a savepoint,
 * and one that is not committed is rolled back when its scope ends.
 */
#include "store/server/pg_connection.h"

#include <charconv>

namespace dbhost::store::server {
namespace {

// libpq's keyword and value arrays, NULL-terminated.
struct KeywordArrays {
  std::vector<const char*> keys;
  std::vector<const char*> values;
};

// The arrays point into the strings of `keywords`, which must stay alive and unchanged as long as
// the arrays are used.
KeywordArrays keywordArrays(const std::vector<std::pair<std::string, std::string>>& keywords) {
  KeywordArrays out;
  for (const auto& [k, v] : keywords) {
    out.keys.push_back(k.c_str());
    out.values.push_back(v.c_str());
  }
  out.keys.push_back(nullptr);
  out.values.push_back(nullptr);
  return out;
}

ConnectFailure whyNotConnected(PGconn* conn, const KeywordArrays& arrays) {
  // These questions concern the attempt just made, so `conn` must not be freed yet. The server is
  // pinged only when no password was asked for or used.
  if (PQconnectionNeedsPassword(conn)) return ConnectFailure::NeedsPassword;
  if (PQconnectionUsedPassword(conn)) return ConnectFailure::WrongPassword;
  // Whether anything answers at the address decides between a server that
  // refused us and one that is not there, in any language.
  const PGPing ping = PQpingParams(arrays.keys.data(), arrays.values.data(), 0);
  return ping == PQPING_NO_RESPONSE || ping == PQPING_NO_ATTEMPT ? ConnectFailure::Unreachable
                                                                   : ConnectFailure::Refused;
}

// Without a processor of its own, libpq prints the server's notices to stderr.
void ignoreNotice(void*, const char*) {}

}  // namespace

std::int64_t Result::changed() const {
  const std::string_view text = PQcmdTuples(result_.get());
  std::int64_t n = 0;
  // For a command that counts no rows the text is empty, nothing is parsed and the result stays 0.
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

Connection Connection::open(const ServerUri& uri, std::string alias) {
  auto keywords = uri.keywords();
  keywords.emplace_back("client_encoding", "UTF8");
  // A fallback name gives way to an application_name set in the connection's keywords or the
  // environment.
  keywords.emplace_back("fallback_application_name", "dbhost");
  const KeywordArrays arrays = keywordArrays(keywords);
  PGconn* raw = PQconnectdbParams(arrays.keys.data(), arrays.values.data(), 0);
  // libpq returns null only when it has no memory for the object. A failed connection is still an
  // object, which holds the message and has to be freed.
  if (!raw) throw ServerError("cannot connect to the server of alias " + alias + ": out of memory", "");
  const char* user = PQuser(raw);
  ServerPlace place{std::move(alias), uri.display(), user ? user : ""};
  if (PQstatus(raw) != CONNECTION_OK) {
    const char* secret = PQpass(raw);
    const std::string detail = shownDetail(PQerrorMessage(raw), secret ? secret : "");
    // The cause and the message are both taken from `raw`, so they come before PQfinish.
    const ConnectFailure failure = whyNotConnected(raw, arrays);
    PQfinish(raw);
    throw connectError(place, failure, detail);
  }
  PQsetNoticeProcessor(raw, ignoreNotice, nullptr);
  Connection conn(raw, std::move(place), uri.schema());
  // Dates in the host's YYYY-MM-DD, doubles in their shortest exact text.
  conn.exec("SET datestyle TO ISO, YMD");
  conn.exec("SET extra_float_digits TO 1");
  // A killed client's server process then ends within a second even in the
  // middle of a statement, and with it the client's locks. Servers before
  // version 14 know no such setting and notice a closed socket only when
  // they next read from it.
  try {
    conn.exec("SET client_connection_check_interval TO '1s'");
  } catch (const ServerError& e) {
    // 42704 is the code for an unknown setting. No transaction is open here, so the refused SET
    // leaves the session usable.
    if (e.sqlstate() != "42704") throw;
  }
  if (!uri.role().empty()) conn.actAs(uri.role());
  return conn;
}

void Connection::actAs(const std::string& role) {
  try {
    exec("SET ROLE " + quoteName(role));
  } catch (const ServerError& e) {
    // 42501: not a member of the role; 22023: no such role.
    if (e.sqlstate() != "42501" && e.sqlstate() != "22023") throw;
    throw ServerError("alias " + place_.alias + " (" + place_.address + "): the role " + place_.user +
                          " may not act as role " + role + ": the server's administrator can grant it (GRANT " +
                          role + " TO " + place_.user + "), or the role is not there",
                      e.sqlstate(), e.detail());
  }
}

ServerError Connection::failure(const PGresult* result, std::string_view table) const {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* secret = PQpass(conn_.get());
  // A connection that broke has no SQLSTATE from the server: it is one of
  // connection_exception's class.
  std::string sqlstate = state ? state : (PQstatus(conn_.get()) == CONNECTION_BAD ? "08006" : "");
  // `result` is null when sending or receiving copy data failed; the message then comes from the
  // connection.
  const std::string detail = shownDetail(primary ? primary : PQerrorMessage(conn_.get()), secret ? secret : "");
  return statementError(place_, table, sqlstate, detail);
}

Result Connection::exec(std::string_view sql, const Params& params, std::string_view table) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // A null pointer is how libpq takes an SQL NULL. The others point into `params`, which outlives
  // the call.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  const std::string text(sql);
  // No types are given, so the server infers them from the statement, and the final 0 asks for
  // results as text. PQexecParams takes a single statement, so `sql` cannot hold several.
  Result result(PQexecParams(conn_.get(), text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                             nullptr, nullptr, 0));
  const ExecStatusType status = PQresultStatus(result.get());
  // A null result reads as a fatal error, so it is caught here as well.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw failure(result.get(), table);
  return result;
}

void Connection::copyIn(std::string_view sql,
                        const std::function<void(const std::function<void(std::string_view)>&)>& fill,
                        std::string_view table) {
  const std::string text(sql);
  {
    Result start(PQexecParams(conn_.get(), text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN) throw failure(start.get(), table);
  }
  auto send = [&](std::string_view data) {
    // Success means only that the data was taken for sending. A row that the server rejects shows
    // up in the result after the end of the copy.
    if (PQputCopyData(conn_.get(), data.data(), static_cast<int>(data.size())) != 1) {
      throw failure(nullptr, table);
    }
  };
  try {
    fill(send);
  } catch (...) {
    // Ending with a message makes the server fail the COPY, so none of the rows sent are kept. The
    // results are then read away before the callback's own exception goes on.
    PQputCopyEnd(conn_.get(), "stopped by the client");
    while (PGresult* r = PQgetResult(conn_.get())) PQclear(r);
    throw;
  }
  if (PQputCopyEnd(conn_.get(), nullptr) != 1) throw failure(nullptr, table);
  // The first result tells how the COPY went. The rest are read away before it is checked, so that
  // an error thrown below leaves the connection ready for the next command.
  Result end(PQgetResult(conn_.get()));
  while (PGresult* r = PQgetResult(conn_.get())) PQclear(r);
  if (PQresultStatus(end.get()) != PGRES_COMMAND_OK) throw failure(end.get(), table);
}

void Connection::copyOut(std::string_view sql, const std::function<void(std::string_view)>& row,
                         std::string_view table) {
  const std::string text(sql);
  {
    Result start(PQexecParams(conn_.get(), text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (PQresultStatus(start.get()) != PGRES_COPY_OUT) throw failure(start.get(), table);
  }
  // libpq allocates each row, and the destructor frees it even when the callback throws. The text
  // given to `row` is therefore valid only during that call.
  struct Buffer {
    char* data = nullptr;
    ~Buffer() { PQfreemem(data); }
  };
  int length = 0;
  for (;;) {
    Buffer line;
    // Waits for a whole row and returns its length; -1 means that the data has ended, -2 that
    // reading failed.
    length = PQgetCopyData(conn_.get(), &line.data, 0);
    if (length < 0) break;
    std::string_view view(line.data, static_cast<size_t>(length));
    if (!view.empty() && view.back() == '\n') view.remove_suffix(1);
    try {
      row(view);
    } catch (...) {
      // Reads the rest away so that the connection stays usable.
      for (Buffer rest; PQgetCopyData(conn_.get(), &rest.data, 0) >= 0;) {
        // Each call stores a new pointer, so the last row is freed first; the null keeps the
        // destructor from freeing it again.
        PQfreemem(rest.data);
        rest.data = nullptr;
      }
      while (PGresult* r = PQgetResult(conn_.get())) PQclear(r);
      throw;
    }
  }
  if (length == -2) throw failure(nullptr, table);
  // The end of the data does not prove success: the server can still report an error in the final
  // result.
  Result end(PQgetResult(conn_.get()));
  while (PGresult* r = PQgetResult(conn_.get())) PQclear(r);
  if (PQresultStatus(end.get()) != PGRES_COMMAND_OK) throw failure(end.get(), table);
}

std::string Connection::quoteName(std::string_view name) const {
  // Adds the surrounding double quotes and doubles those inside, so that a"b becomes "a""b".
  char* quoted = PQescapeIdentifier(conn_.get(), name.data(), name.size());
  if (!quoted) throw ServerError("cannot quote the name \"" + std::string(name) + "\": " +
                                     shownDetail(PQerrorMessage(conn_.get()), ""), "");
  std::string out(quoted);
  PQfreemem(quoted);
  return out;
}

bool Connection::inTransaction() const {
  const PGTransactionStatusType status = PQtransactionStatus(conn_.get());
  // A transaction in which a statement failed is still open until it is rolled back, so it counts
  // too.
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

Transaction::Transaction(Connection& conn) : conn_(conn), nested_(conn.inTransaction()) {
  // Every level uses the same savepoint name, and the server takes the newest one of that name, so
  // nested transactions must end in the reverse order of their beginning.
  conn_.exec(nested_ ? "SAVEPOINT dbhost_operation" : "BEGIN");
}

Transaction::~Transaction() {
  if (done_ || PQstatus(conn_.raw()) != CONNECTION_OK) return;
  try {
    if (nested_) {
      conn_.exec("ROLLBACK TO SAVEPOINT dbhost_operation");
      // Rolling back to a savepoint keeps it in place, so it is released as well.
      conn_.exec("RELEASE SAVEPOINT dbhost_operation");
    } else {
      conn_.exec("ROLLBACK");
    }
  } catch (const Error&) {
    // The connection broke: the server rolls the transaction back itself.
  }
}

void Transaction::commit() {
  conn_.exec(nested_ ? "RELEASE SAVEPOINT dbhost_operation" : "COMMIT");
  // Set only after the statement succeeded: if it throws, the destructor still rolls back.
  done_ = true;
  // A released savepoint has committed nothing yet, so only the outermost transaction moves the
  // count that FirstPositions records in `readAt`.
  if (!nested_) conn_.countCommit();
}

}  // namespace dbhost::store::server
