// Locks on table directories, so that one process at a time writes a
// directory and readers never see a run's half-made tables.
//
// Each directory has a lock file ".dbhost.lock" taken with flock(2): shared
// for reading, exclusive for writing. Locks are taken without waiting; a
// directory another process holds gives a clear error at once. A lock, once
// taken, is held until this object goes (the end of the command).
//
// It is also the process's one gate to its table directories: a cursor may
// hold records it has posted in a transaction not yet committed (a commit
// group, see table_cursor.h); before a lock is granted, every registered
// group is committed, so that whatever reads or writes next sees them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dbhost::store {

// Something that holds posted changes in an open transaction.
class CommitGroup {
 public:
  // Commits the open transaction, if any. Throws dbhost::Error naming the
  // table when the commit fails.
  virtual void commitGroup() = 0;

 protected:
  ~CommitGroup() = default;
};

class DirectoryLocks {
 public:
  DirectoryLocks() = default;
  ~DirectoryLocks();
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;

  // Takes a shared lock on `dir` unless this process holds one already.
  void forRead(const std::filesystem::path& dir);
  // Takes (or upgrades to) an exclusive lock on `dir`.
  void forWrite(const std::filesystem::path& dir);
  // Gives up every lock held.
  void releaseAll();

  // Registers and unregisters a commit group. REQUIRES: a group is removed
  // before it is destroyed.
  void addGroup(CommitGroup* group);
  void removeGroup(CommitGroup* group);
  // Commits every registered group but `except`.
  void commitGroups(const CommitGroup* except = nullptr);

 private:
  struct Held {
    int fd = -1;
    bool exclusive = false;
  };
  Held& open(const std::filesystem::path& dir);
  // The canonical name of `dir`, the key of held_.
  const std::string& key(const std::filesystem::path& dir);
  std::map<std::string, Held> held_;
  std::map<std::string, std::string> keys_;  // a directory as given -> its key
  std::vector<CommitGroup*> groups_;
};

}  // namespace dbhost::store
