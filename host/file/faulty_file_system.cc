#include "file/faulty_file_system.h"

#include <cerrno>

namespace dbhost::file {

void FaultyFileSystem::arm(Faults faults) {
  faults_ = faults;
  writes_ = 0;
  syncs_ = 0;
  renames_ = 0;
}

bool FaultyFileSystem::countWrite(std::size_t& size) {
  const int n = ++writes_;
  if (faults_.failWriteAt > 0 && n >= faults_.failWriteAt) {
    errno = ENOSPC;
    return true;
  }
  if (faults_.shortWrites && size > 1) size /= 2;
  return false;
}

ssize_t FaultyFileSystem::systemWrite(int fd, const void* data, std::size_t size) {
  return countWrite(size) ? -1 : PosixFileSystem::systemWrite(fd, data, size);
}

ssize_t FaultyFileSystem::systemWriteAt(int fd, const void* data, std::size_t size, off_t offset) {
  return countWrite(size) ? -1 : PosixFileSystem::systemWriteAt(fd, data, size, offset);
}

ssize_t FaultyFileSystem::systemCopyRange(int, int, std::size_t) {
  const int n = ++writes_;
  errno = faults_.failWriteAt > 0 && n >= faults_.failWriteAt ? ENOSPC : ENOSYS;
  return -1;
}

int FaultyFileSystem::systemSync(int fd) {
  const int n = ++syncs_;
  if (faults_.failSyncAt > 0 && n == faults_.failSyncAt) {
    errno = EIO;
    return -1;
  }
  return PosixFileSystem::systemSync(fd);
}

int FaultyFileSystem::systemRename(const char* from, const char* to) {
  const int n = ++renames_;
  if (faults_.failRenameAt > 0 && n == faults_.failRenameAt) {
    errno = EIO;
    return -1;
  }
  return PosixFileSystem::systemRename(from, to);
}

int FaultyFileSystem::systemExchange(const char* from, const char* to) {
  const int n = ++renames_;
  if (faults_.failRenameAt > 0 && n == faults_.failRenameAt) {
    errno = EIO;
    return -1;
  }
  const int done = PosixFileSystem::systemExchange(from, to);
  // No file to exchange with: the rename that follows is the one counted.
  if (done != 0) --renames_;
  return done;
}

int FaultyFileSystem::systemOpenUnnamed(const char* dir) {
  if (faults_.noUnnamedFiles) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return PosixFileSystem::systemOpenUnnamed(dir);
}

}  // namespace dbhost::file
