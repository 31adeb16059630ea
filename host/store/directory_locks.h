// Locks on table directories, so that one process at a time writes a
// directory and readers never see a run's half-made tables.
//
// Each directory has a lock file ".dbhost.lock" taken with flock(2): shared
// for reading, exclusive for writing. Locks are taken without waiting; a
// directory another process holds gives a clear error at once. A lock, once
// taken, is held until this object goes (the end of the command).
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace dbhost::store {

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

 private:
  struct Held {
    int fd = -1;
    bool exclusive = false;
  };
  Held& open(const std::filesystem::path& dir);
  std::map<std::string, Held> held_;
};

}  // namespace dbhost::store
