// Errors of the server store in the user's words.
//
// A failure on the server becomes a dbhost::Error whose message says what
// went wrong in terms of the alias and the table (the server cannot be
// reached, the login was refused, a right is missing, a schema or table is
// missing), with the driver's own text after it as detail. Which of these
// it is follows from the SQLSTATE the server sent, never from the driver's
// wording, which depends on the server's language.
#pragma once

#include <string>
#include <string_view>

#include "dbhost/error.h"

namespace dbhost::store::server {

// Where an operation ran, for its messages.
struct ServerPlace {
  std::string alias;    // the alias's name, e.g. "SHOP"
  std::string address;  // ServerUri::display()
  std::string user;     // the role the connection logs in as
};

// A failure on the server: the message in the user's words, and the
// SQLSTATE behind it ("" when the server sent none).
class ServerError : public Error {
 public:
  ServerError(const std::string& message, std::string sqlstate, std::string detail = {})
      : Error(message), sqlstate_(std::move(sqlstate)), detail_(std::move(detail)) {}
  const std::string& sqlstate() const { return sqlstate_; }
  // The server's own words, secrets replaced ("" when it sent none).
  const std::string& detail() const { return detail_; }

 private:
  std::string sqlstate_;
  std::string detail_;
};

// The error for a statement the server refused with `sqlstate` and the
// driver's text `detail`, while working on `table` ("" for none).
ServerError statementError(const ServerPlace& place, std::string_view table, std::string_view sqlstate,
                           std::string_view detail);

// How a connection attempt failed, as the connection decides it.
enum class ConnectFailure {
  Unreachable,     // nothing answered at the address
  NeedsPassword,   // the server asks a password and none was found
  WrongPassword,   // a password was sent and the connection refused
  Refused,         // the server answered and refused (no such role or database, no entry for us)
};

// The error for a connection that failed as `failure`, with the driver's
// text `detail`.
ServerError connectError(const ServerPlace& place, ConnectFailure failure, std::string_view detail);

// The driver's text `text` as it may be shown: every occurrence of `secret`
// replaced, on one line.
std::string shownDetail(std::string_view text, std::string_view secret);

}  // namespace dbhost::store::server
