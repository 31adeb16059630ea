// The open commit groups of a session: cursors that hold posted records in a
// transaction not yet committed (see table_cursor.h).
//
// The session's catalog owns one. Before a directory lock is taken, and
// before a cursor reads, every group is committed, so that whatever reads or
// writes next in this process sees every post (Catalog::lockForRead and
// lockForWrite do so for the lock's users; cursors call commitAll).
#pragma once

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

 private:
  std::vector<CommitGroup*> groups_;
};

}  // namespace dbhost::store
