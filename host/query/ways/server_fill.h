// The first fill of a staged table on a server by CREATE TABLE AS: a plain
// statement "INSERT INTO <staged>(<columns>) SELECT ..." into a staged table
// not made yet becomes the table made from its SELECT, each column cast
// into its field's type (and collation) as the INSERT assigns it, a field
// it does not list blank; its key and checks are added once it is full
// (ServerSchema::createStagedAs).
//
// What it writes: the same rows. Why: each row inserted into a table with
// a key and checks updates the key's index and tests the checks one row at
// a time; a table made whole and then given its key builds the index once
// from sorted positions: on a million rows about half the time.
#pragma once

#include <optional>
#include <string>

#include "dbhost/field_type.h"
#include "store/server/pg_connection.h"
#include "store/server/writer_lock.h"

namespace dbhost::query {

// Makes table `name` of schema `schemaName` (which must not exist) with
// `schema`'s fields from `sql`, when `sql` is an INSERT into that table of
// the plain statements' form, with bound `params`. Returns the rows made,
// or nullopt when `sql` is not of that form (nothing is done then: the
// caller creates the table and runs the statement). REQUIRES: inside the
// caller's transaction on `lock`'s connection. Throws ServerError for what
// the server refuses (a value the statement refuses, one that breaks its
// field).
std::optional<long long> fillByCreate(const store::server::WriterLock& lock, const std::string& schemaName,
                                      const std::string& name, const Schema& schema, const std::string& sql,
                                      const store::server::Params& params);

}  // namespace dbhost::query
