// Thin RAII wrappers over the SQLite C API, shared by the table store and the
// query runner. Every failure throws dbhost::Error with SQLite's message and
// the context the caller gives.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace dbhost::store {

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding: index is 1-based as in SQLite.
  void bindNull(int index);
  void bindText(int index, std::string_view text);
  void bindDouble(int index, double value);
  void bindInt(int index, std::int64_t value);

  // Steps once. Returns true when a row is available, false when done.
  bool step();
  // Steps to completion, ignoring rows.
  void run();
  void reset();  // resets and clears bindings

  int columnCount() const;
  int columnType(int column) const;  // SQLITE_NULL, SQLITE_TEXT, ...
  bool isNull(int column) const;
  std::string columnText(int column) const;
  std::string_view columnTextView(int column) const;  // valid until the next step
  double columnDouble(int column) const;
  std::int64_t columnInt(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Sets SQLite's process-wide options for the host's work; a no-op once SQLite
// is in use, so it must run first (the program calls it before anything
// else). A statement journal, which holds the pages that each posted record
// changes until its savepoint is released, stays in memory up to 16 MiB
// instead of spilling past 64 KiB into a temporary file made anew for every
// group of posts. SQLite keeps no count of the memory in use, which would
// make every allocation on every thread take one lock.
void configureSqlite() noexcept;

// Makes `db` safe for table files from elsewhere, whose schema is untrusted:
// SQLite's defensive mode (no SQL can corrupt the file on purpose), no
// trusted schema (no function a file's schema names runs), and triggers and
// views off (no SQL stored in a file runs). The settings are the
// connection's, so they hold for every file it attaches too. Every
// connection the host opens goes through here (Database's constructor; the
// journal's settling, which opens files on its own).
void hardenConnection(sqlite3* db) noexcept;

class Database {
 public:
  enum class Mode { ReadOnly, ReadWrite, Create };

  Database() = default;
  // Opens `path`, hardened (hardenConnection). ReadOnly and ReadWrite
  // require the file to exist.
  Database(const std::filesystem::path& path, Mode mode);
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  void exec(std::string_view sql);  // one or more statements, no results
  Statement prepare(std::string_view sql) { return Statement(db_, sql); }
  // The first column of the first row of `sql` as an integer; 0 when it
  // gives no row. Throws dbhost::Error when the statement fails.
  std::int64_t queryInt(std::string_view sql);
  // The bytes of the file of the attached database `schema` ("main", "t0"):
  // its pages times their size.
  std::int64_t fileBytes(std::string_view schema);
  std::int64_t changes() const;
  void close();
  bool isOpen() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
};

// Turns the rollback journal of the database attached as `schema` off, on a
// hardened connection where defensive mode refuses that: for the host's own
// staged files only, which a failed operation throws away whole. Defensive
// mode is lifted for this one statement and set again, also when it fails.
// Throws dbhost::Error when the statement fails.
void journalOff(Database& db, std::string_view schema = "main");

// Sets how SQLite syncs `file`, attached as `schema`, when changed in place:
// `level` (NORMAL, FULL) as a rule; no syncs at all when an open deferred
// durability scope holds the file's folder (file/deferred_durability.h),
// which records the file and flushes it at its end. Either way a kill
// leaves the file before or after each transaction: the journal or log is
// still written ahead of the pages. REQUIRES: `level` NORMAL, FULL or
// EXTRA. Throws dbhost::Error when the pragma fails or `level` is another.
void setSyncs(Database& db, std::string_view schema, const std::filesystem::path& file, std::string_view level);

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Database& db, bool immediate = true);
  ~Transaction();
  void commit();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  Database& db_;
  bool done_ = false;
};

// Quotes an identifier for SQL ("a""b"). The name is validated elsewhere.
std::string quoteIdentifier(std::string_view name);

}  // namespace dbhost::store
