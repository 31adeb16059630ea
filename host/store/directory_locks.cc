// flock(2) locks on table directories (see directory_locks.h).
//
// One descriptor per directory: flock locks belong to the open file, so two
// descriptors of one process would conflict with each other. An upgrade from
// shared to exclusive converts the lock on that same descriptor; a refused
// conversion drops the shared lock, so it is taken back on failure.
#include "store/directory_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "dbhost/error.h"
#include "store/lock_holders.h"
#include "store/partial_files.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kLockFile = ".dbhost.lock";
// How long the first writer waits for the readers of its directory: a
// command refused at the gate leaves at once, a report or an export of a
// large table within seconds.
constexpr auto kReaderWait = std::chrono::seconds(30);
// How long a command waits for another's operation in the shared directory.
constexpr auto kSharedWait = std::chrono::seconds(120);

std::string keyOf(const fs::path& dir) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) key = fs::absolute(dir).lexically_normal();
  return key.string();
}

bool refusedByOther(int err) { return err == EWOULDBLOCK || err == EAGAIN; }

void requireDirectory(const std::string& dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (!fs::exists(status)) {
    throw Error("the folder " + dir + " does not exist: make it, or name the folder that holds the tables");
  }
  if (!fs::is_directory(status)) throw Error(dir + " is not a folder: tables are files in a folder");
}

[[noreturn]] void cannotWrite(const std::string& dir, int err) {
  throw Error("cannot write in the folder " + dir + ": " + std::strerror(err) +
              "; use a folder this user may write, or change its permissions");
}

// The lock file of `dir`, made when missing. -1 when it is missing and
// cannot be made, for a reader (`forWrite` false): nobody who may not make
// the lock file can write the folder's tables either.
int openLockFile(const std::string& dir, bool forWrite) {
  const std::string path = dir + "/" + kLockFile;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  int err = errno;
  if (fd < 0 && (err == EACCES || err == EROFS || err == EPERM)) {
    const int makeErr = err;
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    err = errno;
    if (fd < 0 && err == ENOENT) {
      if (!forWrite) return -1;
      cannotWrite(dir, makeErr);
    }
  }
  if (fd < 0) {
    if (err == ELOOP) {
      throw Error("the lock file " + path + " is a symbolic link, which dbhost does not follow: remove it and try again");
    }
    throw Error("cannot open the lock file " + path + ": " + std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error("the lock file " + path + " is not a regular file: remove it and try again");
  }
  return fd;
}

// flock(fd, op) without blocking, tried again until `wait` has passed while
// another process holds a conflicting lock. Returns 0 or the last errno.
int lockWithin(int fd, int op, Clock::duration wait) {
  const auto until = Clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, op | LOCK_NB) == 0) return 0;
    const int err = errno;
    if (err == EINTR) continue;
    if (!refusedByOther(err) || Clock::now() >= until) return err;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace

DirectoryLocks::~DirectoryLocks() { releaseAll(); }

const std::string& DirectoryLocks::key(const fs::path& dir) {
  // The canonical name costs a readlink per path component: a cursor asks
  // for its directory's lock at every edit, so each name is resolved once.
  auto it = keys_.find(dir.native());
  if (it == keys_.end()) it = keys_.emplace(dir.native(), keyOf(dir)).first;
  return it->second;
}

void DirectoryLocks::shareBetweenCommands(const fs::path& dir) { shared_ = key(dir); }

void DirectoryLocks::forRead(const fs::path& dir) {
  const std::string name = key(dir);
  if (held_.count(name) != 0) return;  // shared or exclusive, already held
  if (name == shared_) {
    lockShared(name);
    // Outside an operation (a window, a report's rows) a reader only waits
    // for the operation at work to end: the files it opens are whole, and
    // stay what they are when another command renames a new one in.
    if (depth_ == 0) release(name);
    return;
  }
  requireDirectory(name);
  const int fd = openLockFile(name, /*forWrite=*/false);
  if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (refusedByOther(err)) {
      throw Error("another dbhost command is writing in " + name + "; try again when it has finished");
    }
    throw Error("cannot lock " + name + ": " + std::strerror(err));
  }
  held_.emplace(name, Held{fd, -1, false});
}

void DirectoryLocks::forWrite(const fs::path& dir) {
  const std::string name = key(dir);
  if (name == shared_) {
    if (held_.count(name) == 0) lockShared(name);
    return;
  }
  auto it = held_.find(name);
  if (it != held_.end() && it->second.exclusive) return;
  const bool reading = it != held_.end();
  if (reading && it->second.fd < 0) cannotWrite(name, EACCES);  // read without a lock: it cannot be made
  requireDirectory(name);
  Held h = reading ? it->second : Held{openLockFile(name, /*forWrite=*/true), -1, false};
  const auto giveUp = [&] {
    if (h.gate >= 0) ::close(h.gate);
    if (reading) {
      release(name);
    } else {
      ::close(h.fd);
    }
  };

  h.gate = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (h.gate < 0) {
    const int err = errno;
    giveUp();
    throw Error("cannot lock " + name + " for writing: " + std::strerror(err));
  }
  if (::flock(h.gate, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    giveUp();  // a reader refused here leaves, so the first writer's wait ends
    if (refusedByOther(err)) {
      throw Error("another dbhost command is using " + name + "; try again when it has finished");
    }
    throw Error("cannot lock " + name + " for writing: " + std::strerror(err));
  }
  // Past the gate, the readers are waited for. Not while this process holds
  // the shared directory: a reader here may be waiting for it.
  const bool mayWait = held_.count(shared_) == 0;
  int err = lockWithin(h.fd, LOCK_EX, Clock::duration::zero());
  std::string readers;
  if (refusedByOther(err)) {
    readers = describeLockHolders(h.fd);
    if (mayWait) {
      // Said at once: the wait may be long, and a reader's window is closed
      // only by its user.
      if (notice_) {
        notice_("Waiting up to " + std::to_string(kReaderWait.count()) + " s for " + readers + " to stop reading " +
                name);
      }
      err = lockWithin(h.fd, LOCK_EX, kReaderWait);
      if (notice_) notice_("");
    }
  }
  if (err != 0) {
    ::close(h.gate);
    h.gate = -1;
    if (reading && ::flock(h.fd, LOCK_SH | LOCK_NB) != 0) release(name);
    if (!reading) ::close(h.fd);
    if (refusedByOther(err)) {
      throw Error(readers + " is reading in " + name + "; try again when it has finished");
    }
    throw Error("cannot lock " + name + " for writing: " + std::strerror(err));
  }
  h.exclusive = true;
  held_[name] = h;
  removeDeadPartials(name);
}

void DirectoryLocks::lockShared(const std::string& name) {
  requireDirectory(name);
  const int fd = openLockFile(name, /*forWrite=*/true);
  const int err = lockWithin(fd, LOCK_EX, kSharedWait);
  if (err != 0) {
    ::close(fd);
    if (refusedByOther(err)) {
      throw Error("another dbhost command has been using " + name +
                  " for two minutes; try again when it has finished");
    }
    throw Error("cannot lock " + name + ": " + std::strerror(err));
  }
  held_.emplace(name, Held{fd, -1, true});
  sharedIsBrief_ = depth_ > 0;
  removeDeadPartials(name);
}

void DirectoryLocks::release(const std::string& name) {
  auto it = held_.find(name);
  if (it == held_.end()) return;
  if (it->second.fd >= 0) ::close(it->second.fd);
  if (it->second.gate >= 0) ::close(it->second.gate);
  held_.erase(it);
}

void DirectoryLocks::releaseAll() {
  for (auto& [name, h] : held_) {
    if (h.fd >= 0) ::close(h.fd);
    if (h.gate >= 0) ::close(h.gate);
  }
  held_.clear();
  keys_.clear();
  sharedIsBrief_ = false;
}

DirectoryLocks::Operation::Operation(DirectoryLocks& locks) : locks_(locks) { ++locks_.depth_; }

DirectoryLocks::Operation::~Operation() {
  if (--locks_.depth_ == 0 && locks_.sharedIsBrief_) {
    locks_.release(locks_.shared_);
    locks_.sharedIsBrief_ = false;
  }
}

}  // namespace dbhost::store
