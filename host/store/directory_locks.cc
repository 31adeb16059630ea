// flock(2) locks on table directories (see directory_locks.h).
//
// One descriptor per directory: flock locks belong to the open file, so two
// descriptors of one process would conflict with each other. An upgrade from
// shared to exclusive converts the lock on that same descriptor.
#include "store/directory_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbhost/error.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLockFile = ".dbhost.lock";

std::string keyOf(const fs::path& dir) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) key = fs::absolute(dir).lexically_normal();
  return key.string();
}

bool refusedByOther(int err) { return err == EWOULDBLOCK || err == EAGAIN; }

}  // namespace

DirectoryLocks::~DirectoryLocks() { releaseAll(); }

const std::string& DirectoryLocks::key(const fs::path& dir) {
  // The canonical name costs a readlink per path component: a cursor asks
  // for its directory's lock at every edit, so each name is resolved once.
  auto it = keys_.find(dir.native());
  if (it == keys_.end()) it = keys_.emplace(dir.native(), keyOf(dir)).first;
  return it->second;
}

DirectoryLocks::Held& DirectoryLocks::open(const fs::path& dir) {
  const std::string name = key(dir);
  auto it = held_.find(name);
  if (it != held_.end()) return it->second;
  const std::string lockPath = (fs::path(name) / kLockFile).string();
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw Error("cannot open the lock file " + lockPath + ": " + std::strerror(errno));
  }
  return held_.emplace(name, Held{fd, false}).first->second;
}

void DirectoryLocks::addGroup(CommitGroup* group) { groups_.push_back(group); }

void DirectoryLocks::removeGroup(CommitGroup* group) { std::erase(groups_, group); }

void DirectoryLocks::commitGroups(const CommitGroup* except) {
  for (CommitGroup* group : groups_) {
    if (group != except) group->commitGroup();
  }
}

void DirectoryLocks::forRead(const fs::path& dir) {
  commitGroups();
  const bool known = held_.count(key(dir)) != 0;
  Held& h = open(dir);
  if (known) return;  // shared or exclusive, already held
  if (::flock(h.fd, LOCK_SH | LOCK_NB) != 0) {
    const int err = errno;
    ::close(h.fd);
    held_.erase(key(dir));
    if (refusedByOther(err)) {
      throw Error("another dbhost command is writing in " + key(dir) + "; try again when it has finished");
    }
    throw Error("cannot lock " + key(dir) + ": " + std::strerror(err));
  }
}

void DirectoryLocks::forWrite(const fs::path& dir) {
  commitGroups();
  const bool known = held_.count(key(dir)) != 0;
  Held& h = open(dir);
  if (h.exclusive) return;
  if (::flock(h.fd, LOCK_EX | LOCK_NB) == 0) {
    h.exclusive = true;
    return;
  }
  const int err = errno;
  // A refused conversion may have dropped the shared lock: take it back, or
  // forget the directory when even that is refused now.
  if (!known || ::flock(h.fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(h.fd);
    held_.erase(key(dir));
  }
  if (refusedByOther(err)) {
    throw Error("another dbhost command is using " + key(dir) + "; try again when it has finished");
  }
  throw Error("cannot lock " + key(dir) + " for writing: " + std::strerror(err));
}

void DirectoryLocks::releaseAll() {
  for (auto& [key, h] : held_) {
    if (h.fd >= 0) ::close(h.fd);
  }
  held_.clear();
  keys_.clear();
}

}  // namespace dbhost::store
