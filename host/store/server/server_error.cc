/*
 * Turns a failed statement or login into a ServerError worded around the alias, table and role. A
 * statement's message is chosen by its SQLSTATE, a login's by its ConnectFailure; the driver's
 * text is never examined for that, only appended in brackets. Small helpers build the recurring
 * phrases, so an alias or table reads the same in each message. shownDetail works apart from the
 * two builders: neither calls it, so a detail has to be prepared before it is handed to them.
 */
#include "store/server/server_error.h"

namespace dbhost::store::server {
namespace {

std::string onAlias(const ServerPlace& place) { return "alias " + place.alias + " (" + place.address + ")"; }

std::string tableOf(const ServerPlace& place, std::string_view table) {
  return "table " + std::string(table) + " of alias " + place.alias;
}

std::string withDetail(std::string message, std::string_view detail) {
  if (!detail.empty()) message += " [server: " + std::string(detail) + "]";
  return message;
}

}  // namespace

// With a table named, the subject is that table, otherwise the alias and its address: "42P01" for
// table ORDERS of alias SHOP reads "table ORDERS of alias SHOP does not exist". A code without a
// branch of its own, the empty one included, gets the general refusal at the end.
ServerError statementError(const ServerPlace& place, std::string_view table, std::string_view sqlstate,
                           std::string_view detail) {
  const std::string subject = table.empty() ? onAlias(place) : tableOf(place, table);
  const std::string onTable = table.empty() ? "" : " on " + tableOf(place, table);
  const std::string state(sqlstate);
  std::string message;
  if (state == "42501") {
    message = "the role " + place.user + " has no right to do this on " + subject +
              ": the owner of the schema can grant it";
  } else if (state == "3F000") {
    message = "the schema of " + onAlias(place) + " does not exist";
  } else if (state == "42P01") {
    message = subject + " does not exist";
  } else if (state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03") {
    // The 08 class is matched by its prefix, but class 57 code by code: 57014, a cancelled
    // statement, leaves the connection usable and has its own branch below.
    message = "lost the connection to the server of " + onAlias(place) + " while working on " +
              (table.empty() ? std::string("it") : tableOf(place, table)) + "; nothing of the operation was kept";
  } else if (state == "55P03") {
    message = subject + " is locked by another connection; try again when it has finished";
  } else if (state == "53100") {
    message = "the server of " + onAlias(place) + " has no room left on its disk; nothing of this operation was kept";
  } else if (state == "57014") {
    message = "the server of " + onAlias(place) + " cancelled the operation" + onTable;
  } else {
    message = "the server of " + onAlias(place) + " refused the operation" + onTable;
  }
  return ServerError(withDetail(std::move(message), detail), state, std::string(detail));
}

ServerError connectError(const ServerPlace& place, ConnectFailure failure, std::string_view detail) {
  std::string message;
  // There is no default branch: a new ConnectFailure needs its case here, or the message would
  // hold nothing but the detail.
  switch (failure) {
    case ConnectFailure::Unreachable:
      message = "cannot reach the server of " + onAlias(place) +
                ": is it running, and does the alias name the right host, port or socket folder?";
      break;
    case ConnectFailure::NeedsPassword:
      message = "the server of " + onAlias(place) + " asks a password for role " + place.user +
                " and none was found: put it in ~/.pgpass (or the file PGPASSFILE names) or in PGPASSWORD";
      break;
    case ConnectFailure::WrongPassword:
      // The password was sent; the server may have refused it or, after
      // it, the database. Its own words follow as the detail.
      message = "the server of " + onAlias(place) + " refused role " + place.user +
                " after its password was sent: is the password in ~/.pgpass (or the file PGPASSFILE names) or"
                " PGPASSWORD right, and does the database exist?";
      break;
    case ConnectFailure::Refused:
      message = "the server of " + onAlias(place) + " refused to let role " + place.user +
                " connect: does the role exist, may it log in to that database, and does the database exist?";
      break;
  }
  return ServerError(withDetail(std::move(message), detail), "");
}

std::string shownDetail(std::string_view text, std::string_view secret) {
  std::string out(text);
  if (!secret.empty()) {
    for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, at)) {
      out.replace(at, secret.size(), "(password)");
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Trailing line ends are gone by now, so only inner ones become spaces: "a\nb\n" ends as "a b".
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  return out;
}

}  // namespace dbhost::store::server
