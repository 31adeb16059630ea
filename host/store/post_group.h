// The open group of a record cursor's posts, and the journal they go to.
//
// A group is one transaction on the cursor's connection holding posts not
// yet committed, each post in a savepoint of its own: a post that fails is
// rolled back alone and the group's earlier posts stay. The group is
// committed after kGroupPosts posts, at the first post that ends kGroupTime
// or more after the group's first, and whenever its owner asks (the cursor
// on close(), and when the process's commit groups are committed). A kill
// loses at most the group not yet committed, and leaves the table as it was
// after an earlier post: each record is there whole or not at all.
//
// The first post switches the file to SQLite's write-ahead log, so that a
// group's commit needs no sync and a kill or power loss leaves the table at
// a committed state; should the switch be refused, posting works on in the
// rollback journal. A group given a LogFolder has it fold the log into the
// file after each commit (fast/log_checkpointer.h does so on a thread of its
// own); close() folds in the rest and returns the file to the rollback
// journal, leaving no side file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "store/sqlite_db.h"

namespace dbhost::store {

// Folds a file's write-ahead log into the file while its writer goes on.
// Destroying it ends the folding, after a fold under way, so that the file
// may leave the log.
class LogFolder {
 public:
  virtual ~LogFolder() = default;
  // A group of posts was committed. Throws only std::system_error, when it
  // cannot fold any more (the group then folds nothing until close()).
  virtual void committed() = 0;
};
// Makes the LogFolder of a table file that has just entered the log.
using LogFolding = std::function<std::unique_ptr<LogFolder>(const std::filesystem::path& file)>;

class PostGroup {
 public:
  static constexpr int kGroupPosts = 4096;
  // Long enough that a run of posts commits rarely, short enough that a
  // kill loses little of what a user watched being posted.
  static constexpr auto kGroupTime = std::chrono::milliseconds(250);

  // REQUIRES: `db` outlives the group; `table` names it in errors.
  // `folding` (may be empty) makes the folder of the log.
  PostGroup(Database& db, std::string table, LogFolding folding = {});
  ~PostGroup();
  PostGroup(const PostGroup&) = delete;
  PostGroup& operator=(const PostGroup&) = delete;

  // Begins a post: a savepoint in the group's transaction, begun (in the
  // write-ahead log, once it can be) when no group is open.
  void beginPost();
  // Releases the post's savepoint and commits the group when it is full or
  // old enough. Throws as commit() does.
  void endPost();
  // Rolls the post back. Returns false when SQLite had already rolled the
  // whole transaction back (a full disk, an I/O error): the group's earlier
  // posts are then gone too.
  bool abandonPost() noexcept;
  // Commits the open group, if any. Throws dbhost::Error naming the table
  // when the commit fails or the transaction was rolled back; the group's
  // posts are then lost.
  void commit();

  // Leaves the write-ahead log, ahead of a change of the file that is not
  // a post (an index build: its pages go straight into the file, not into
  // the log and again at the checkpoint). The next post returns to the log.
  // REQUIRES: no group is open.
  void leaveLog();

  // The file's data_version less what this connection's own switches of
  // journal mode added to it: it moves only when another connection writes
  // the file.
  std::int64_t othersVersion();

  // Rolls back a group a failed commit left open, stops the folding and
  // returns the file to the rollback journal (refused, harmlessly, while
  // another connection has the file open: the log then goes when the last
  // one closes). Finalizes the group's statements. Idempotent.
  void close() noexcept;

 private:
  std::int64_t dataVersion();
  // PRAGMA journal_mode=`mode`; returns whether the file is in it now,
  // keeping othersVersion() where it was.
  bool switchJournal(const char* mode);

  Database& db_;
  std::string table_;
  LogFolding folding_;
  bool open_ = false;    // a transaction holds posts not yet committed
  bool inLog_ = false;   // switched to the write-ahead log
  int posts_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::int64_t ownShift_ = 0;  // what the journal switches added to data_version
  // Folds the log into the file after each commit, while in the log.
  std::unique_ptr<LogFolder> folder_;
  // Prepared once: a post is a few statements, and parsing these each time
  // was a share of it.
  Statement savepoint_;
  Statement release_;
  Statement dataVersion_;
};

}  // namespace dbhost::store
