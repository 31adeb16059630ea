// Runs a query whose tables are all in one server alias, on that alias's
// server: its plain statements in the PostgreSQL dialect (the fast ways of
// SQLite files do not run there), in one transaction on the alias's
// connection; a change that changes most of its target's records makes the
// target anew instead of its UPDATE (ways/server_rewrite.h), and an insert
// into an empty table makes it as a copy of INSERTED.DB instead of
// appending to it, and a staged table's first fill makes it from its SELECT
// (ways/server_fill.h): a table made by CREATE TABLE AS, its key and checks
// added once it is full, costs less than as many rows inserted one by one. The answer and the by-product are staged as tables in the
// user's scratch schema on the server (ServerStore::scratchSchema()) and,
// in the same transaction, swapped into their places as the store swaps a
// table it makes anew: the answer into the alias's schema, the by-product
// into the scratch schema. A failure at any point rolls everything back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/sql_dialect.h"
#include "query/ways/way.h"
#include "store/server/server_schema.h"
#include "store/server/server_store.h"
#include "store/server/writer_lock.h"

namespace dbhost::query {

class ServerQueryRunner {
 public:
  // REQUIRES: `store` outlives the runner. `switches`: the ways that may
  // run (the rewrite, and its share), every one but in tests of the ways.
  explicit ServerQueryRunner(store::server::ServerStore& store, WaySwitches switches = {})
      : store_(store), switches_(std::move(switches)) {}

  // Compiles and runs `checked`. Takes the alias's writer lock (held to the
  // end of the command, as every write on the alias holds it) and the
  // scratch schema's for the run, waiting for another run of the user's
  // that holds it. Returns the counts, every statement made
  // by the plain way, the rewrite or the copy. Throws dbhost::Error "query ANSWER: ..." when a lock
  // is held by another command, the server refuses a statement or a value
  // fails (a division by zero, a number past its field: the host's words).
  // REQUIRES: checked.server is `store`.
  RunResult run(const CheckedQuery& checked);

 private:
  // A staged table: where it is made, and the table it becomes at the commit.
  struct Staged {
    std::string name = store::server::asideName();  // in the scratch schema
    std::filesystem::path file;                     // SCHEMA/NAME.DB of the table it becomes
  };
  // A staged table not made yet, and whether a statement has made it.
  struct PendingTable {
    std::string quoted;  // its name in SQL
    const Staged* staged;
    const Schema* schema;
    bool made = false;
  };
  // Makes the staged tables of `pending` that statement `s` names first:
  // the one it fills from its SELECT when it can (returns the rows made:
  // the statement is then made), the others empty (returns nullopt: the
  // statement is still to run).
  std::optional<std::int64_t> makeStaged(std::vector<PendingTable>& pending, const SqlStatement& s,
                                         const std::string& scratch, store::server::ServerSchema& scratchTables,
                                         const store::server::WriterLock& scratchLock) const;
  // The change's target made anew in `scratch` when `matching` of its
  // records change and the rewrite fits (said in `reasons`); nullopt when
  // the UPDATE is to run.
  std::optional<Staged> rewriteTarget(store::server::Connection& conn, const CheckedQuery& checked,
                                      const CompiledQuery& q, const SqlDialect& dialect, const std::string& scratch,
                                      const store::server::WriterLock& scratchLock, long long matching,
                                      std::vector<std::string>& reasons) const;

  // An insert's empty target made anew in the scratch schema as a copy of
  // INSERTED.DB (`inserted`, quoted), when the copy fits (said in
  // `reasons`); nullopt when the records are to be appended.
  std::optional<Staged> copyIntoEmptyTarget(store::server::Connection& conn, const CompiledQuery& q,
                                            const std::string& scratch, const std::string& inserted,
                                            const store::server::WriterLock& scratchLock,
                                            std::vector<std::string>& reasons) const;

  store::server::ServerStore& store_;
  WaySwitches switches_;
};

}  // namespace dbhost::query
