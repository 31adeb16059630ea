// A FileSystem for tests: the real one with faults put in on purpose, so a
// test can show what a writer does when the disk fills at the Nth write, a
// write is cut short, fsync reports EIO, a rename fails or the file system
// cannot make a file without a name.
//
// Faults count the calls of one kind made through this object, from 1, over
// every file it opened: the appends to scratch files are writes like any
// other, so the disk can fill in the middle of a sort's runs. Threads may
// share it (a writer's jobs side by side), but which of their calls is the
// Nth is then up to the threads.
#pragma once

#include <atomic>
#include <cstddef>

#include "file/posix_file_system.h"

namespace dbhost::file {

struct Faults {
  int failWriteAt = 0;    // the Nth write (appended or positioned) fails with ENOSPC, and every write after it (0: never)
  bool shortWrites = false;  // every write writes at most half of what it is given (at least one byte)
  int failSyncAt = 0;     // the Nth fsync (files and directories) fails with EIO (0: never)
  int failRenameAt = 0;   // the Nth rename fails with EIO (0: never)
  bool noUnnamedFiles = false;  // the file system cannot make a file without a name (EOPNOTSUPP)
};

class FaultyFileSystem : public PosixFileSystem {
 public:
  explicit FaultyFileSystem(Faults faults = {}) : faults_(faults) {}

  // Puts in `faults` from now on, counting calls from 1 again: a test sets
  // its tables up first and then arms the faults for the step it tests.
  // REQUIRES: no call under way.
  void arm(Faults faults);

  // Calls made so far.
  int writes() const { return writes_; }
  int syncs() const { return syncs_; }
  int renames() const { return renames_; }

  ssize_t systemWrite(int fd, const void* data, std::size_t size) override;
  ssize_t systemWriteAt(int fd, const void* data, std::size_t size, off_t offset) override;
  int systemSync(int fd) override;
  // Counted as a write; without a fault it is refused, so that the copy
  // goes through the writes the faults reach.
  ssize_t systemCopyRange(int from, int to, std::size_t size) override;
  int systemRename(const char* from, const char* to) override;
  // Counted as a rename, and failed as one.
  int systemExchange(const char* from, const char* to) override;
  int systemOpenUnnamed(const char* dir) override;

 private:
  // Counts a write: true when it is to fail; with short writes, cuts `size`.
  bool countWrite(std::size_t& size);

  Faults faults_;
  std::atomic<int> writes_ = 0;
  std::atomic<int> syncs_ = 0;
  std::atomic<int> renames_ = 0;
};

}  // namespace dbhost::file
