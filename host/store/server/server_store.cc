// A schema on a database server as a store of tables (see server_store.h).
#include "store/server/server_store.h"

#include "dbhost/error.h"
#include "store/read_snapshot.h"
#include "store/server/server_cursor.h"
#include "store/server/server_schema.h"
#include "store/server/server_work_mark.h"

namespace dbhost::store::server {

namespace {

// The operation's name ahead of a layer's message, as the folder store says it.
[[noreturn]] void failed(const std::string& operation, const std::string& name, const Error& e) {
  throw Error(operation + " " + name + ": " + e.what());
}

}  // namespace

ServerStore::ServerStore(std::string alias, ServerUri uri, CommitGroups& groups)
    : alias_(std::move(alias)), uri_(std::move(uri)), groups_(groups) {}

ServerStore::~ServerStore() = default;

Connection& ServerStore::connection() const {
  if (!conn_) conn_.emplace(Connection::open(uri_, alias_));
  return *conn_;
}

const std::string& ServerStore::scratchSchema() const {
  if (scratch_.empty()) {
    // The login role's, not the role acted as: a team's members share the
    // team's tables, each keeps by-products of their own.
    const Result user = connection().exec("SELECT session_user");
    std::string name = "dbhost_priv_" + std::string(user.text(0, 0));
    try {
      checkServerName(name, "the scratch schema");
    } catch (const Error& e) {
      throw Error("alias " + alias_ + ": " + e.what());
    }
    scratch_ = std::move(name);
  }
  return scratch_;
}

bool ServerStore::exists(const std::string& name) const {
  lockForRead();
  return ServerSchema(connection()).readFields(name).has_value();
}

std::vector<std::string> ServerStore::list() const { return ServerSchema(connection()).listTables(); }

Schema ServerStore::schema(const std::string& name, bool /*checkValues*/) const {
  lockForRead();
  requireSnapshotTable(name);
  try {
    return ServerSchema(connection()).fields(name);
  } catch (const Error& e) {
    failed("structure of", name, e);
  }
}

void ServerStore::lockForRead() const { groups_.commitAll(); }

void ServerStore::beginSnapshot() const {
  if (snapshotDepth_ > 0) {
    ++snapshotDepth_;
    return;
  }
  lockForRead();
  Connection& conn = connection();
  // A BEGIN inside a transaction is only warned of, and the snapshot's end
  // would then commit that transaction.
  if (conn.inTransaction()) throw Error("alias " + alias_ + ": a read snapshot cannot begin inside a transaction");
  conn.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  snapshotTables_.clear();
  snapshotDepth_ = 1;
}

void ServerStore::endSnapshot() const noexcept {
  if (snapshotDepth_ == 0 || --snapshotDepth_ > 0) return;
  snapshotTables_.clear();
  if (!conn_ || PQstatus(conn_->raw()) != CONNECTION_OK) return;
  try {
    // A failed statement left the transaction aborted: COMMIT would only
    // roll it back too, and say so as an error.
    conn_->exec(PQtransactionStatus(conn_->raw()) == PQTRANS_INERROR ? "ROLLBACK" : "COMMIT");
  } catch (const Error&) {
    // Nothing was written: a transaction the server could not end goes with the connection.
  }
}

void ServerStore::requireSnapshotTable(const std::string& name) const {
  if (snapshotDepth_ == 0 || snapshotTables_.contains(name)) return;
  Connection& conn = connection();
  const std::string table = conn.qualified(name);
  const Result seen = conn.exec(
      "SELECT c.oid FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind = 'r'",
      {conn.schema(), name}, name);
  if (seen.rows() == 0) return;  // not there as of the snapshot: the reads say so themselves
  const ReplacedWhileReading replaced("another command replaced table " + name + " of alias " + alias_ +
                                      " while this one was reading the alias; run it again when that command "
                                      "has finished");
  // The lock first: once held, no swap can come between this check and the reads.
  try {
    conn.exec("LOCK TABLE " + table + " IN ACCESS SHARE MODE", {}, name);
  } catch (const ServerError& e) {
    if (e.sqlstate() == "42P01") throw replaced;  // removed since the snapshot began
    throw;
  }
  const Result locked = conn.exec("SELECT pg_catalog.to_regclass($1)::oid", {table}, name);
  if (locked.isNull(0, 0) || locked.text(0, 0) != seen.text(0, 0)) throw replaced;
  snapshotTables_.insert(name);
}

void ServerStore::lockForWrite() const {
  groups_.commitAll();
  holdWriter();
}

const WriterLock& ServerStore::holdWriter() const {
  if (!writer_) writer_.emplace(connection());
  return *writer_;
}

void ServerStore::create(const std::string& name, const Schema& schema) {
  load(name, schema, [](RecordSink&) {});
}

void ServerStore::load(const std::string& name, const Schema& schema, const RecordFill& fill) {
  try {
    lockForWrite();
    ServerSchema(connection()).createTable(*writer_, name, schema, fill);
  } catch (const Error& e) {
    failed("create", name, e);
  }
}

void ServerStore::remove(const std::string& name) {
  try {
    lockForWrite();
    ServerSchema(connection()).removeTable(*writer_, name);
  } catch (const Error& e) {
    failed("delete", name, e);
  }
}

void ServerStore::sort(const std::string& name, const std::vector<std::string>& fields) {
  if (fields.empty()) throw Error("sort " + name + ": no field to sort on");
  std::vector<SortKey> keys;
  for (const std::string& field : fields) keys.push_back(SortKey{field, false});
  try {
    lockForWrite();
    ServerSchema(connection()).sortTable(*writer_, name, name, keys);
  } catch (const Error& e) {
    failed("sort", name, e);
  }
}

WorkMark ServerStore::workMark() const {
  lockForRead();
  return ServerWorkMark(connection()).read();
}

void ServerStore::markWork(WorkState state, std::string_view work) {
  lockForWrite();
  ServerWorkMark(connection()).write(*writer_, state, work);
}

bool ServerStore::clearWorkMark() {
  lockForRead();
  if (!ServerWorkMark(connection()).present()) return false;
  lockForWrite();
  return ServerWorkMark(connection()).remove(*writer_);
}

std::unique_ptr<Cursor> ServerStore::openCursor(const std::string& name, std::string displayName) {
  lockForRead();
  requireSnapshotTable(name);
  Schema fields;
  try {
    fields = ServerSchema(connection()).fields(name);
  } catch (const Error& e) {
    failed("open a cursor on", displayName, e);
  }
  return std::make_unique<ServerCursor>(*this, name, std::move(fields), std::move(displayName), groups_);
}

}  // namespace dbhost::store::server
