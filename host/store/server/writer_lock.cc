/*
 * Holds a session advisory lock on the server for a WriterLock's lifetime: the constructor hashes
 * the connected database's name and the schema into key_ and takes the lock, and the destructor
 * releases that same key.
 */
#include "store/server/writer_lock.h"

#include <string>

namespace dbhost::store::server {

std::int64_t writerLockKey(std::string_view database, std::string_view schema) {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](unsigned char c) {
    hash ^= c;
    hash *= 1099511628211ull;
  };
  for (const unsigned char c : database) add(c);
  // The zero byte parts the names: without it "ab" with "c" and "a" with "bc" would get the same
  // key.
  add(0);
  for (const unsigned char c : schema) add(c);
  return static_cast<std::int64_t>(hash);
}

WriterLock::WriterLock(Connection& conn, std::string schema, bool wait) : conn_(conn) {
  const Result db = conn_.exec("SELECT current_database()");
  key_ = writerLockKey(db.text(0, 0), schema);
  if (wait) {
    conn_.exec("SELECT pg_advisory_lock($1::bigint)", {std::to_string(key_)});
    return;
  }
  const Result got = conn_.exec("SELECT pg_try_advisory_lock($1::bigint)", {std::to_string(key_)});
  // Throwing from the constructor means the destructor never runs, so a lock that was not got is
  // not released.
  if (got.text(0, 0) != "t") {
    throw Error("another dbhost command is writing in alias " + conn_.place().alias + " (schema " + schema +
                "); try again when it has finished");
  }
}

WriterLock::~WriterLock() {
  if (PQstatus(conn_.raw()) != CONNECTION_OK) return;
  try {
    conn_.exec("SELECT pg_advisory_unlock($1::bigint)", {std::to_string(key_)});
  } catch (const Error&) {
    // The connection is going; its end frees the lock.
  }
}

}  // namespace dbhost::store::server
