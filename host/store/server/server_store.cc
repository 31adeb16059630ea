// A schema on a database server as a store of tables (see server_store.h).
#include "store/server/server_store.h"

#include "dbhost/error.h"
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
    const Result user = connection().exec("SELECT current_user");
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
  try {
    return ServerSchema(connection()).fields(name);
  } catch (const Error& e) {
    failed("structure of", name, e);
  }
}

void ServerStore::lockForRead() const { groups_.commitAll(); }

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
  Schema fields;
  try {
    fields = ServerSchema(connection()).fields(name);
  } catch (const Error& e) {
    failed("open a cursor on", displayName, e);
  }
  return std::make_unique<ServerCursor>(*this, name, std::move(fields), std::move(displayName), groups_);
}

}  // namespace dbhost::store::server
