// Locks on table directories, so that one process at a time writes a
// directory and readers never see a run's half-made tables.
//
// Each directory has a lock file ".dbhost.lock" taken with flock(2): shared
// for reading, exclusive for writing. A lock, once taken, is held until this
// object goes (the end of the command).
//
// Writers pass a gate first, a flock on the directory itself: the first
// command to ask for a directory's write lock holds the gate, and any other
// that asks while it is held is refused at once with a clear error. The
// holder then waits for the readers to leave, up to 30 s, saying at once
// for whom it waits (onWait): a command that read the
// directory and asks to write it too gives up its read lock when refused at
// the gate, so two commands started at once never refuse each other.
//
// A directory that the command cannot write and that has no lock file is
// read without a lock: no command of this user can write it either. The lock
// file is never followed through a symbolic link.
//
// The private directory is shared by every command of its user (two
// mailings run side by side): it is locked exclusively for one operation at
// a time (see Operation), and a command waits for another's operation there
// rather than being refused. Read outside an operation, it is only waited
// for; written outside one (a cursor's edits), it is held to the end.
//
// The locks only lock: a cursor's posts not yet committed (commit_groups.h)
// are committed by whoever takes a lock, through Catalog::lockForRead and
// lockForWrite.
//
// Taking a directory's write lock removes the partial files that dead
// processes left in it (see partial_files.h).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace dbhost::store {

class DirectoryLocks {
 public:
  DirectoryLocks() = default;
  ~DirectoryLocks();
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;

  // Makes `dir` the directory shared by the commands of one user (the
  // private directory): read or written, it is locked exclusively, waiting
  // for other commands' operations, and within an Operation only until the
  // operation ends.
  void shareBetweenCommands(const std::filesystem::path& dir);

  // Takes a shared lock on `dir` unless this process holds one already.
  // Throws dbhost::Error when another command writes it, when `dir` is not
  // a directory, or when its lock file is a symbolic link.
  void forRead(const std::filesystem::path& dir);
  // Takes (or upgrades to) an exclusive lock on `dir`, refused at once when
  // another command is at the gate or holds the write lock, after waiting a
  // while for readers to leave. Throws dbhost::Error as forRead does, and
  // when the directory cannot be written.
  void forWrite(const std::filesystem::path& dir);
  // Gives up every lock held.
  void releaseAll();

  // Told when a writer starts to wait for the readers of a directory, with
  // a line for the status line naming the readers and the directory, and
  // with "" when the wait is over (the lock taken or refused).
  using WaitNotice = std::function<void(const std::string&)>;
  void onWait(WaitNotice notice) { notice_ = std::move(notice); }

  // One host operation (a query, a create, a sort): the shared directory's
  // lock taken inside it is given up when the outermost operation ends.
  class Operation {
   public:
    explicit Operation(DirectoryLocks& locks);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    DirectoryLocks& locks_;
  };

 private:
  struct Held {
    int fd = -1;      // the lock file; -1 for a directory read without a lock
    int gate = -1;    // the directory itself, flocked while writing
    bool exclusive = false;
  };
  // The canonical name of `dir`, the key of held_.
  const std::string& key(const std::filesystem::path& dir);
  void lockShared(const std::string& name);
  void release(const std::string& name);
  std::map<std::string, Held> held_;
  std::map<std::string, std::string> keys_;  // a directory as given -> its key
  std::string shared_;             // the key of the shared directory
  int depth_ = 0;                  // open Operations
  bool sharedIsBrief_ = false;     // the shared directory's lock ends with the operation
  WaitNotice notice_;
};

}  // namespace dbhost::store
