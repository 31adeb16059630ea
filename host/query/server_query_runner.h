// Runs a query whose tables are all in one server alias, on that alias's
// server: its plain statements in the PostgreSQL dialect (the fast ways are
// SQLite's and do not run there), in one transaction on the alias's
// connection. The answer and the by-product are staged as tables in the
// user's scratch schema on the server (ServerStore::scratchSchema()) and,
// in the same transaction, swapped into their places as the store swaps a
// table it makes anew: the answer into the alias's schema, the by-product
// into the scratch schema. A failure at any point rolls everything back.
#pragma once

#include "query/query_checker.h"
#include "query/ways/way.h"
#include "store/server/server_store.h"

namespace dbhost::query {

class ServerQueryRunner {
 public:
  // REQUIRES: `store` outlives the runner.
  explicit ServerQueryRunner(store::server::ServerStore& store) : store_(store) {}

  // Compiles and runs `checked`. Takes the alias's writer lock (held to the
  // end of the command, as every write on the alias holds it) and the
  // scratch schema's for the run, waiting for another run of the user's
  // that holds it. Returns the counts, every statement made
  // by the plain way. Throws dbhost::Error "query ANSWER: ..." when a lock
  // is held by another command, the server refuses a statement or a value
  // fails (a division by zero, a number past its field: the host's words).
  // REQUIRES: checked.server is `store`.
  RunResult run(const CheckedQuery& checked);

 private:
  store::server::ServerStore& store_;
};

}  // namespace dbhost::query
