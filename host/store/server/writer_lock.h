// One writer per schema: a session advisory lock on the server.
//
// The key is a stable 64-bit hash of the database's and the schema's names,
// so that every client that writes an alias's schema asks for the same lock
// however its address is spelled. A second writer is refused at once, never
// queued. Readers take no lock: they read committed data and never wait on
// a writer. The server frees the lock when the holding connection ends; a
// killed client's connection ends when the server notices its socket
// closed, at once when the server process is idle and, in a running
// statement, within client_connection_check_interval (which every
// connection sets to a second).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/server/pg_connection.h"

namespace dbhost::store::server {

// The lock's key for `schema` in database `database`: FNV-1a over the two
// names with a NUL between, as a signed 64-bit number.
std::int64_t writerLockKey(std::string_view database, std::string_view schema);

class WriterLock {
 public:
  // Takes the writer lock of `conn`'s schema. REQUIRES: `conn` outlives
  // the lock and is not moved meanwhile. Throws dbhost::Error at once,
  // naming the alias, when another connection holds it; ServerError when
  // the server cannot be asked.
  explicit WriterLock(Connection& conn) : WriterLock(conn, conn.schema()) {}
  // The same for schema `schema` on `conn`'s server (a user's scratch
  // schema beside the connection's own); with `wait`, waits for another
  // holder to give it up rather than throwing.
  WriterLock(Connection& conn, std::string schema, bool wait = false);
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  // Frees the lock while the connection lives (the server frees it anyway
  // when the connection ends).
  ~WriterLock();

  Connection& connection() const { return conn_; }

 private:
  Connection& conn_;
  std::int64_t key_;
};

}  // namespace dbhost::store::server
