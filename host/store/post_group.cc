// The open group of a cursor's posts (see post_group.h).
#include "store/post_group.h"

#include <system_error>
#include <utility>

#include "dbhost/error.h"

namespace dbhost::store {

PostGroup::PostGroup(Database& db, std::string table, LogFolding folding)
    : db_(db), table_(std::move(table)), folding_(std::move(folding)) {}

PostGroup::~PostGroup() { close(); }

std::int64_t PostGroup::dataVersion() {
  if (!dataVersion_.raw()) dataVersion_ = db_.prepare("PRAGMA data_version");
  dataVersion_.reset();
  dataVersion_.step();
  const std::int64_t version = dataVersion_.columnInt(0);
  dataVersion_.reset();
  return version;
}

std::int64_t PostGroup::othersVersion() { return dataVersion() - ownShift_; }

bool PostGroup::switchJournal(const char* mode) {
  // The switch itself moves data_version, as a change by another
  // connection would. Nothing else can change the file meanwhile (the
  // cursor holds the directory's write lock and its thread runs nothing in
  // between), so the move is this connection's own.
  const std::int64_t before = dataVersion();
  Statement pragma = db_.prepare(std::string("PRAGMA journal_mode=") + mode);
  const bool switched = pragma.step() && pragma.columnTextView(0) == mode;
  pragma = Statement();
  ownShift_ += dataVersion() - before;
  return switched;
}

void PostGroup::beginPost() {
  if (!open_) {
    if (!inLog_) {
      inLog_ = switchJournal("wal");
      // The log is folded in after each commit, and close() folds in the
      // rest; the connection's own checkpoints are fewer and larger (each
      // one syncs).
      if (inLog_) {
        db_.exec("PRAGMA wal_autocheckpoint=16384");
        if (folding_) folder_ = folding_(db_.path());
      }
    }
    db_.exec("BEGIN IMMEDIATE");
    open_ = true;
    posts_ = 0;
    start_ = std::chrono::steady_clock::now();
  }
  if (!savepoint_.raw()) savepoint_ = db_.prepare("SAVEPOINT dbhost_post");
  savepoint_.reset();
  savepoint_.run();
}

void PostGroup::endPost() {
  if (!release_.raw()) release_ = db_.prepare("RELEASE dbhost_post");
  release_.reset();
  release_.run();
  ++posts_;
  if (posts_ >= kGroupPosts || std::chrono::steady_clock::now() - start_ >= kGroupTime) commit();
}

bool PostGroup::abandonPost() noexcept {
  if (sqlite3_get_autocommit(db_.raw())) {
    open_ = false;
    return false;
  }
  sqlite3_exec(db_.raw(), "ROLLBACK TO dbhost_post; RELEASE dbhost_post", nullptr, nullptr, nullptr);
  return true;
}

void PostGroup::commit() {
  if (!open_) return;
  if (sqlite3_get_autocommit(db_.raw())) {
    open_ = false;
    throw Error("posting records of " + table_ + ": the changes were rolled back");
  }
  try {
    db_.exec("COMMIT");
  } catch (const Error& e) {
    if (sqlite3_get_autocommit(db_.raw())) open_ = false;
    throw Error("posting records of " + table_ + ": " + e.what());
  }
  open_ = false;
  if (folder_) {
    try {
      folder_->committed();
    } catch (const std::system_error&) {
      folder_.reset();  // no thread to be had: close() folds the log in
    }
  }
}

void PostGroup::leaveLog() {
  if (!inLog_) return;
  folder_.reset();  // its connection would keep the file in the log
  inLog_ = !switchJournal("delete");
}

void PostGroup::close() noexcept {
  if (open_) sqlite3_exec(db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);  // a failed commit
  open_ = false;
  savepoint_ = Statement();
  release_ = Statement();
  dataVersion_ = Statement();
  folder_.reset();  // its connection would keep the file in the log
  if (inLog_) sqlite3_exec(db_.raw(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  inLog_ = false;
}

}  // namespace dbhost::store
