// The work mark of a server alias's schema (work_state.h says what a mark
// is): one row (state, work) in the schema's own table `_dbhost_work`, a
// table of the host's like `_dbhost_fields`, which no listing shows as a
// user's table and no user's operation can make, change or remove. No
// table, or a table without a row, is no mark.
//
// Written in one transaction (the old row out, the new one in), so that
// another connection sees the mark before or after, and a client killed on
// the way leaves it as it was. Readers read what is committed and take no
// lock; the writer's row lock makes none of them wait.
#pragma once

#include <string_view>

#include "store/server/pg_connection.h"
#include "store/server/writer_lock.h"
#include "store/work_state.h"

namespace dbhost::store::server {

inline constexpr std::string_view kWorkTable = "_dbhost_work";

class ServerWorkMark {
 public:
  // The mark of `conn`'s schema. REQUIRES: `conn` outlives this object.
  explicit ServerWorkMark(Connection& conn) : conn_(conn) {}

  // The mark; None when the schema or its mark table is not there, or the
  // table is empty. Throws dbhost::Error naming the alias when the table
  // holds anything but one row this host wrote; ServerError when the
  // server cannot be asked.
  WorkMark read();
  // Whether the mark table holds a row, sound or not.
  bool present();
  // Makes the mark `state` (Unfinished or Finished) by script `work`, with
  // the schema and its mark table if need be. All or nothing. Throws
  // dbhost::Error on a state or name that is no mark's, ServerError on
  // what the server refuses.
  void write(const WriterLock& lock, WorkState state, std::string_view work);
  // Empties the mark table. Returns whether it held a row. All or nothing.
  bool remove(const WriterLock& lock);

 private:
  bool hasTable();

  Connection& conn_;
};

}  // namespace dbhost::store::server
