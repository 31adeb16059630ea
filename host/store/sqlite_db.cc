#include "store/sqlite_db.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "common/parallel.h"
#include "dbhost/error.h"
#include "file/deferred_durability.h"
#include "store/hot_journal.h"

namespace dbhost::store {

namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  std::string message(what);
  message += ": ";
  message += db ? sqlite3_errmsg(db) : "out of memory";
  throw Error(message);
}

// With DBHOST_TRACE_SQL=<ms> in the environment, every statement that runs
// longer than that many milliseconds (5 when the value is not a number) is
// written to stderr with its time: where a slow command spends its time.
//
// The time is the host's own clock from the statement's start to its end:
// SQLite's profile time comes from the file system layer's clock, which
// counts whole milliseconds. Each thread keeps the start of the statements
// it runs (a connection is used by one thread at a time); a trigger's
// program, which SQLite reports as a start of its own within the statement,
// keeps the statement's start.
using TraceClock = std::chrono::steady_clock;

std::unordered_map<sqlite3_stmt*, TraceClock::time_point>& statementStarts() {
  thread_local std::unordered_map<sqlite3_stmt*, TraceClock::time_point> starts;
  return starts;
}

void traceSlowStatements(sqlite3* db) {
  const char* setting = std::getenv("DBHOST_TRACE_SQL");
  if (!setting || !*setting) return;
  char* end = nullptr;
  const long ms = std::strtol(setting, &end, 10);
  auto* thresholdNs = reinterpret_cast<void*>(static_cast<std::intptr_t>((end && *end == 0 && ms >= 0 ? ms : 5) * 1000000));
  sqlite3_trace_v2(
      db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE,
      [](unsigned event, void* threshold, void* p, void* x) -> int {
        auto* stmt = static_cast<sqlite3_stmt*>(p);
        auto& starts = statementStarts();
        if (event == SQLITE_TRACE_STMT) {
          const char* text = static_cast<const char*>(x);
          if (!(text && text[0] == '-' && text[1] == '-')) starts[stmt] = TraceClock::now();
          return 0;
        }
        double ns = static_cast<double>(*static_cast<sqlite3_int64*>(x));
        if (const auto it = starts.find(stmt); it != starts.end()) {
          ns = std::chrono::duration<double, std::nano>(TraceClock::now() - it->second).count();
          starts.erase(it);
        }
        if (ns < static_cast<double>(reinterpret_cast<std::intptr_t>(threshold))) return 0;
        const char* sql = sqlite3_sql(stmt);
        std::fprintf(stderr, "dbhost: sql %9.3f ms %.400s\n", ns / 1e6, sql ? sql : "?");
        return 0;
      },
      thresholdNs);
}

}  // namespace

void hardenConnection(sqlite3* db) noexcept {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
}

void setSyncs(Database& db, std::string_view schema, const std::filesystem::path& file, std::string_view level) {
  if (level != "NORMAL" && level != "FULL" && level != "EXTRA") throw Error("no such level of syncs: " + std::string(level));
  const std::string_view chosen = file::DeferredDurability::sqliteSyncsDeferred(file) ? "OFF" : level;
  db.exec("PRAGMA " + quoteIdentifier(schema) + ".synchronous = " + std::string(chosen));
}

void journalOff(Database& db, std::string_view schema) {
  struct Defensive {
    sqlite3* db;
    explicit Defensive(sqlite3* d) : db(d) { sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr); }
    ~Defensive() { sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr); }
  } lifted(db.raw());
  db.exec("PRAGMA " + quoteIdentifier(schema) + ".journal_mode = OFF");
}

std::int64_t Database::queryInt(std::string_view sql) {
  Statement stmt = prepare(sql);
  return stmt.step() ? stmt.columnInt(0) : 0;
}

std::int64_t Database::fileBytes(std::string_view schema) {
  const std::string s = quoteIdentifier(schema);
  return queryInt("PRAGMA " + s + ".page_count") * queryInt("PRAGMA " + s + ".page_size");
}

void configureSqlite() noexcept {
  sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 16 << 20);
  // No count of the memory in use: keeping it takes one lock for every
  // allocation of every connection, which the threads that read a table in
  // ranges side by side (each allocating for each value a function returns)
  // then wait on in turn. Nothing here reads the count or sets a heap limit.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    fail(db, "cannot prepare statement");
  }
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "cannot bind value");
}

void Statement::bindText(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    fail(db_, "cannot bind value");
  }
}

void Statement::bindDouble(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail(db_, "cannot bind value");
}

void Statement::bindInt(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "cannot bind value");
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "statement failed");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }
int Statement::columnType(int column) const { return sqlite3_column_type(stmt_, column); }
bool Statement::isNull(int column) const { return columnType(column) == SQLITE_NULL; }

std::string Statement::columnText(int column) const { return std::string(columnTextView(column)); }

std::string_view Statement::columnTextView(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

double Statement::columnDouble(int column) const { return sqlite3_column_double(stmt_, column); }
std::int64_t Statement::columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

Database::Database(const std::filesystem::path& path, Mode mode) : path_(path) {
  // A read-only connection cannot undo a change that was cut off, and would
  // report the table as damaged: the journal is settled first.
  if (mode == Mode::ReadOnly) settleHotJournal(path);
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = "cannot open " + path.string() + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error(message);
  }
  hardenConnection(db_);
  sqlite3_extended_result_codes(db_, 1);
  // A busy file (another process mid-commit) is waited for briefly, not failed.
  sqlite3_busy_timeout(db_, 5000);
  // SQLite's sorter starts helper threads of its own: never more than the
  // thread budget gives one connection, whatever its PRAGMA threads says.
  sqlite3_limit(db_, SQLITE_LIMIT_WORKER_THREADS, parallel::sorterHelpers(parallel::poolThreads()));
  traceSlowStatements(db_);
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void Database::exec(std::string_view sql) {
  const std::string text(sql);
  char* err = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw Error("statement failed on " + path_.filename().string() + ": " + message);
  }
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

Transaction::Transaction(Database& db, bool immediate) : db_(db) {
  db_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!done_) sqlite3_exec(db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  done_ = true;
}

std::string quoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace dbhost::store
