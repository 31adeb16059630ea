// The open commit groups of a session: cursors that hold posted records in a
// transaction not yet committed (see table_cursor.h).
//
// The session's catalog owns one. Before a directory lock is taken every
// group is committed, so that whatever reads or writes next through the lock
// sees every post (Catalog::lockForRead and lockForWrite); before a cursor
// reads, the groups on its own table file are, so that it sees what other
// cursors posted there (commitOn). A cursor reading another table leaves a
// group open: the group then grows to its size or age, one commit and one
// sync for many posts, as when a script posts into one table while it scans
// another.
#pragma once

#include <sys/types.h>

#include <vector>

namespace dbhost::store {

// A table file, whatever path reached it: its device and inode.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileKey&) const = default;
};

// Something that holds posted changes in an open transaction.
class CommitGroup {
 public:
  // Commits the open transaction, if any. Throws dbhost::Error naming the
  // table when the commit fails.
  virtual void commitGroup() = 0;
  // The table file the group's posts are in.
  virtual FileKey groupFile() const = 0;

 protected:
  ~CommitGroup() = default;
};

class CommitGroups {
 public:
  CommitGroups() = default;
  CommitGroups(const CommitGroups&) = delete;
  CommitGroups& operator=(const CommitGroups&) = delete;

  // Registers and unregisters a group. REQUIRES: a group is removed before
  // it is destroyed.
  void add(CommitGroup* group) { groups_.push_back(group); }
  void remove(CommitGroup* group) { std::erase(groups_, group); }
  // Commits every registered group but `except`, in the order registered.
  // Throws the first group's failure.
  void commitAll(const CommitGroup* except = nullptr) {
    for (CommitGroup* group : groups_) {
      if (group != except) group->commitGroup();
    }
  }
  // Commits every registered group on table file `file` but `except`.
  void commitOn(FileKey file, const CommitGroup* except) {
    for (CommitGroup* group : groups_) {
      if (group != except && group->groupFile() == file) group->commitGroup();
    }
  }

 private:
  std::vector<CommitGroup*> groups_;
};

}  // namespace dbhost::store
