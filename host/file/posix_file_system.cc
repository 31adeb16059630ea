#include "file/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "dbhost/error.h"
#include "file/temporary_files.h"

namespace dbhost::file {

namespace fs = std::filesystem;

namespace {

std::string causeOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "the disk is full (" + std::string(std::strerror(error)) + "); make room and try again";
    case EIO:
      return "the disk reported an error (" + std::string(std::strerror(error)) + ")";
    case EEXIST:
    case ELOOP:
      return "a file or link of that name is in the way (" + std::string(std::strerror(error)) + ")";
    default:
      return std::strerror(error);
  }
}

// "cannot STEP WHAT: CAUSE".
std::string cannot(std::string_view step, std::string_view what, int error) {
  return "cannot " + std::string(step) + " " + std::string(what) + ": " + causeOf(error);
}

// Writes all `size` bytes at `fd`'s offset through `system`, retrying short
// writes and interrupted calls; throws naming `shown`.
void writeFully(PosixFileSystem& system, int fd, const void* data, std::size_t size, std::string_view shown) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = system.systemWrite(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing with room asked for is a full disk that the
    // system did not name; it must not loop for ever.
    if (n <= 0) throw Error(cannot("write", shown, n < 0 ? errno : ENOSPC));
    // A write may take only part of the data: of 10 bytes with 4 taken, the next pass writes 6
    // from bytes + 4.
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A file descriptor written through the file system's system calls.
class PosixOutputFile : public OutputFile {
 public:
  // `shown` is the name errors give: the target's, for a temporary.
  PosixOutputFile(PosixFileSystem& system, int fd, fs::path path, fs::path shown, bool regular)
      : system_(system), fd_(fd), path_(std::move(path)), shown_(std::move(shown)), regular_(regular) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  const fs::path& path() const override { return path_; }

  void writeAll(const void* data, std::size_t size) override {
    writeFully(system_, fd_, data, size, shown_.native());
  }

  // pwrite leaves the descriptor's offset alone, so a later writeAll continues where the last
  // sequential write ended; here the offset has to be advanced by hand after a short write.
  void writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = system_.systemWriteAt(fd_, bytes, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Error(failureMessage("write", shown_, n < 0 ? errno : ENOSPC));
      bytes += n;
      size -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
  }

  void truncate(std::uint64_t size) override {
    // ftruncate does not move the offset. Without the seek, cutting a 100-byte file to 40 after
    // writing it and then writing on would put the new bytes at 100 and leave a hole of zeros from
    // 40.
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 || ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
      throw Error(failureMessage("write", shown_, errno));
    }
  }

  void rewind() override {
    if (::lseek(fd_, 0, SEEK_SET) < 0) throw Error(failureMessage("write", shown_, errno));
  }

  void copyFrom(const fs::path& source) override {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw Error(failureMessage("read", source, errno));
    // In the kernel where it can (no copy through user memory), else
    // through a buffer.
    for (;;) {
      // Both offsets advance by the bytes copied, so a fall back to the buffer loop goes on from
      // the same point and repeats nothing. The size is only a ceiling for one call, and a result
      // of zero is taken as the end of the source.
      const ssize_t n = system_.systemCopyRange(in, fd_, std::size_t{1} << 30);
      if (n > 0) continue;
      if (n == 0) {
        ::close(in);
        return;
      }
      if (errno == EINTR) continue;
      // These say that the kernel cannot copy between these two descriptors, so reading and
      // writing is tried instead; other errors, a full disk say, end the copy.
      if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) break;
      // errno is saved before close, which may overwrite it.
      const int error = errno;
      ::close(in);
      throw Error(failureMessage("write", shown_, error));
    }
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        ::close(in);
        throw Error(failureMessage("read", source, error));
      }
      if (n == 0) break;
      // The source descriptor has no owning object, so it must be closed by hand when writeAll
      // throws.
      try {
        writeAll(buffer, static_cast<std::size_t>(n));
      } catch (...) {
        ::close(in);
        throw;
      }
    }
    ::close(in);
  }

  void sync() override {
    // fsync fails on pipes and many character devices, so a file opened by openDevice is not
    // synced.
    if (regular_ && system_.systemSync(fd_) != 0) throw Error(failureMessage("write", shown_, errno));
  }

  void close() override {
    if (fd_ < 0) return;
    const int fd = fd_;
    // Cleared first so that neither a second close() nor the destructor closes the number again,
    // when it might belong to another file. After EINTR Linux has already released the descriptor,
    // so that is not treated as a failure.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw Error(failureMessage("write", shown_, errno));
  }

 private:
  PosixFileSystem& system_;
  int fd_;
  fs::path path_;
  fs::path shown_;
  bool regular_;
};

// A file of the sort's runs and the like, written by appending and read back
// anywhere; closing it removes it, for it has no name.
class PosixScratchFile : public ScratchFile {
 public:
  // `shown` says where the file is, for errors: it has no name to give.
  PosixScratchFile(PosixFileSystem& system, int fd, std::string shown)
      : system_(system), fd_(fd), shown_(std::move(shown)) {}
  ~PosixScratchFile() override { ::close(fd_); }
  PosixScratchFile(const PosixScratchFile&) = delete;
  PosixScratchFile& operator=(const PosixScratchFile&) = delete;

  void append(const void* data, std::size_t size) override { writeFully(system_, fd_, data, size, shown_); }

  std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) override {
    for (;;) {
      // Reading at a given offset leaves the append position alone. The count may be less than
      // size, and is 0 at the end of the file.
      const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw Error(cannot("read", shown_, errno));
    }
  }

 private:
  PosixFileSystem& system_;
  int fd_;
  std::string shown_;
};

}  // namespace

std::string failureMessage(std::string_view step, const fs::path& file, int error) {
  return cannot(step, file.native(), error);
}

namespace {

// Tries temporary names beside `target` until `make` (which returns a file
// descriptor, or -1 with errno set) makes one that did not exist; returns
// its descriptor and sets `made` to its path. Throws naming `target`.
template <typename Make>
int makeTemporary(const fs::path& target, fs::path& made, Make make) {
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::random_device random;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const TemporaryOwner owner = thisProcess();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string unique;
    for (int i = 0; i < 8; ++i) unique += kLetters[random() % (sizeof kLetters - 1)];
    made = directory / temporaryName(target, owner, unique);
    const int fd = make(made);
    if (fd >= 0) {
      // Held until the file is closed: a new name, so it is granted at once.
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) throw Error(failureMessage("write", target, errno));
  }
  throw Error(failureMessage("write", target, EEXIST));
}

int openNew(const fs::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// A folder of this process's, held by the lock on its descriptor.
class PosixHeldFolder : public HeldFolder {
 public:
  PosixHeldFolder(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixHeldFolder() override { ::close(fd_); }
  PosixHeldFolder(const PosixHeldFolder&) = delete;
  PosixHeldFolder& operator=(const PosixHeldFolder&) = delete;
  const fs::path& path() const override { return path_; }

 private:
  int fd_;
  fs::path path_;
};

}  // namespace

std::unique_ptr<OutputFile> PosixFileSystem::createBeside(const fs::path& target) {
  fs::path temporary;
  const int fd = makeTemporary(target, temporary, openNew);
  return std::make_unique<PosixOutputFile>(*this, fd, temporary, target, true);
}

std::unique_ptr<OutputFile> PosixFileSystem::createNew(const fs::path& file, const fs::path& shown) {
  const int fd = openNew(file);
  if (fd < 0) throw Error(failureMessage("write", shown, errno));
  ::flock(fd, LOCK_EX | LOCK_NB);
  return std::make_unique<PosixOutputFile>(*this, fd, file, shown, true);
}

std::unique_ptr<HeldFolder> PosixFileSystem::createFolderBeside(const fs::path& target) {
  fs::path folder;
  const int fd = makeTemporary(target, folder, [](const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0777) != 0) return -1;
    const int opened = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
      const int error = errno;
      ::rmdir(dir.c_str());
      errno = error == EEXIST ? EIO : error;  // not taken for a name in use
    }
    return opened;
  });
  return std::make_unique<PosixHeldFolder>(fd, folder);
}

void PosixFileSystem::removeFolder(const fs::path& dir) {
  if (::rmdir(dir.c_str()) != 0 && errno != ENOENT) throw Error(failureMessage("remove", dir, errno));
}

bool PosixFileSystem::link(const fs::path& from, const fs::path& to, const fs::path& shown) {
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) return false;
  throw Error(failureMessage("write", shown, errno));
}

std::unique_ptr<OutputFile> PosixFileSystem::openDevice(const fs::path& file) {
  // O_NOCTTY keeps a terminal from becoming the controlling one, and opening a FIFO waits here for
  // a reader. The type is checked on the open descriptor, since the path may have come to name
  // something else after the caller looked at it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Error(failureMessage("write", file, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    throw Error("cannot write " + file.string() + ": it is no longer a device or pipe");
  }
  return std::make_unique<PosixOutputFile>(*this, fd, file, file, false);
}

std::unique_ptr<OutputFile> PosixFileSystem::openForUpdate(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw Error(failureMessage("write", file, errno));
  struct stat st {};
  // The seek puts the offset at the end, so writeAll appends while writeAt can change what is
  // already there.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::lseek(fd, 0, SEEK_END) < 0) {
    ::close(fd);
    throw Error("cannot write " + file.string() + ": it is not a file");
  }
  return std::make_unique<PosixOutputFile>(*this, fd, file, file, true);
}

void PosixFileSystem::sync(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(failureMessage("write", file, errno));
  const int synced = systemSync(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) throw Error(failureMessage("write", file, error));
}

// A new or changed name is sure to survive a crash only once the directory holding it is synced.
// Errors still name the file, not the directory.
void PosixFileSystem::syncDirectoryOf(const fs::path& file) {
  const fs::path directory = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error(failureMessage("write", file, errno));
  const int synced = systemSync(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) throw Error(failureMessage("write", file, error));
}

void PosixFileSystem::rename(const fs::path& from, const fs::path& to) {
  if (systemRename(from.c_str(), to.c_str()) != 0) throw Error(failureMessage("write", to, errno));
}

void PosixFileSystem::swapIn(const fs::path& from, const fs::path& to) {
  // Only a file is swapped out: anything else in the way (a folder, a link)
  // gets the rename's own answer, as a rename over it would.
  struct stat st {};
  if (::lstat(to.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return rename(from, to);
  if (systemExchange(from.c_str(), to.c_str()) != 0) {
    // No file at `to` yet, or a file system that cannot exchange: a rename,
    // which has nothing to write out early over no file.
    if (errno == ENOENT || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return rename(from, to);
    throw Error(failureMessage("write", to, errno));
  }
  // The old file, now under the temporary's name; should it stay, it is a
  // stale temporary like one a kill leaves, cleared by the next writer.
  ::unlink(from.c_str());
}

// Starts writing the file's dirty pages to disk without waiting, so that a later sync has less to
// do. A range of 0, 0 covers the whole file. It promises no durability, and failures are dropped.
void PosixFileSystem::startWriteback(const fs::path& file) noexcept {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

void PosixFileSystem::remove(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw Error(failureMessage("remove", file, errno));
}

std::unique_ptr<ScratchFile> PosixFileSystem::createScratch(const fs::path& dir) {
  fs::path where = dir;
  // An empty dir falls back to TMPDIR, and to /tmp if that is unset or empty.
  if (where.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    where = tmpdir && *tmpdir ? tmpdir : "/tmp";
  }
  const std::string shown = "a temporary file in " + where.string();
  int fd = systemOpenUnnamed(where.c_str());
  // A file system without unnamed files (or a kernel before them): a file
  // of a unique name, unlinked before anything is written to it.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string pattern = (where / ".dbhost-scratch-XXXXXX").string();
    // mkostemp fills in the X's in place, so the pattern must be writable and afterwards holds the
    // name to unlink.
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0 && ::unlink(pattern.c_str()) != 0) {
      const int error = errno;
      ::close(fd);
      throw Error(cannot("make", shown, error));
    }
  }
  if (fd < 0) throw Error(cannot("make", shown, errno));
  return std::make_unique<PosixScratchFile>(*this, fd, shown);
}

ssize_t PosixFileSystem::systemWrite(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
ssize_t PosixFileSystem::systemWriteAt(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
int PosixFileSystem::systemSync(int fd) { return ::fsync(fd); }
ssize_t PosixFileSystem::systemCopyRange(int from, int to, std::size_t size) {
  return ::copy_file_range(from, nullptr, to, nullptr, size, 0);
}
int PosixFileSystem::systemRename(const char* from, const char* to) { return ::rename(from, to); }
int PosixFileSystem::systemExchange(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}
int PosixFileSystem::systemOpenUnnamed(const char* dir) {
  // O_EXCL: the file can never be given a name later either.
  return ::open(dir, O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
}

// Built on the first call, once even among threads; the file objects it creates refer back to it.
FileSystem& realFileSystem() {
  static PosixFileSystem system;  // stateless
  return system;
}

}  // namespace dbhost::file
