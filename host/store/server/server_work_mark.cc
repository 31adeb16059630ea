// The work mark of a server alias's schema (see server_work_mark.h).
#include "store/server/server_work_mark.h"

#include "dbhost/error.h"
#include "store/server/server_schema.h"

namespace dbhost::store::server {

bool ServerWorkMark::hasTable() { return schemaHasTable(conn_, conn_.schema(), kWorkTable); }

WorkMark ServerWorkMark::read() {
  if (!hasTable()) return {};
  // Two rows are enough to tell a sound mark from a table with too many, however large it is.
  const Result rows = conn_.exec("SELECT state, work FROM " + conn_.qualified(kWorkTable) + " LIMIT 2");
  if (rows.rows() == 0) return {};
  // A null state is caught before its text is read and counts as None, which the next check
  // refuses.
  const WorkState state = rows.columns() == 2 && !rows.isNull(0, 0) ? workStateOf(rows.text(0, 0)) : WorkState::None;
  if (rows.rows() > 1 || state == WorkState::None || rows.isNull(0, 1) || !isWorkName(rows.text(0, 1))) {
    throw Error("alias " + conn_.place().alias + " (schema " + conn_.schema() + ") holds a table " +
                std::string(kWorkTable) +
                " that is not a work mark of dbhost: drop it, then run the script that makes the alias's tables "
                "again");
  }
  return {state, std::string(rows.text(0, 1))};
}

// Does not judge the row, so it answers even where read() would throw.
bool ServerWorkMark::present() {
  return hasTable() && conn_.exec("SELECT 1 FROM " + conn_.qualified(kWorkTable) + " LIMIT 1").rows() > 0;
}

// The lock is asked for only so that a caller must hold a WriterLock to get here; the body does
// not use it.
void ServerWorkMark::write(const WriterLock& lock, WorkState state, std::string_view work) {
  (void)lock;
  if (state == WorkState::None || !isWorkName(work)) throw Error("a work mark names a state and a script");
  Transaction tx(conn_);
  conn_.exec("CREATE SCHEMA IF NOT EXISTS " + conn_.quoteName(conn_.schema()));
  conn_.exec("CREATE TABLE IF NOT EXISTS " + conn_.qualified(kWorkTable) + " (state text NOT NULL, work text NOT NULL)");
  // Clearing before the insert leaves exactly one row, as read() demands; inside the transaction
  // no reader sees the table empty between the two.
  conn_.exec("DELETE FROM " + conn_.qualified(kWorkTable));
  conn_.exec("INSERT INTO " + conn_.qualified(kWorkTable) + " (state, work) VALUES ($1, $2)",
             {std::string(workStateWord(state)), std::string(work)});
  tx.commit();
}

bool ServerWorkMark::remove(const WriterLock& lock) {
  (void)lock;
  // Without this check the DELETE would fail on a schema that never had a mark.
  if (!hasTable()) return false;
  Transaction tx(conn_);
  // The emptied table stays, which read() and present() take as no mark.
  const bool had = conn_.exec("DELETE FROM " + conn_.qualified(kWorkTable)).changed() > 0;
  tx.commit();
  return had;
}

}  // namespace dbhost::store::server
