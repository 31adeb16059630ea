#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "dbhost/error.h"

namespace dbhost::io {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& what) {
  throw Error("cannot write " + path.string() + ": " + what);
}

// True when `path` starts as an SQLite database does: a table file.
bool isTableFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[16] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == 16 && std::memcmp(head, "SQLite format 3", 16) == 0;
}

std::string randomTag() {
  std::random_device source;
  char tag[16];
  std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(source()));
  return tag;
}

}  // namespace

OutputFile::OutputFile(const fs::path& target) : target_(target) {
  struct stat st {};
  mode_t mode = 0666;  // less the umask, as for any new file
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(target, "it is a directory; name a file");
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      buffer_.fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (buffer_.fd < 0) fail(target, std::strerror(errno));
      return;
    }
    if (!S_ISREG(st.st_mode)) fail(target, "it is not a regular file, a device or a pipe");
    if (isTableFile(target)) fail(target, "it is a table; name another file");
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) target_ = fs::canonical(target);
    mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0) fail(target, "it is a symbolic link to a file that does not exist");
  } else {
    fail(target, std::strerror(errno));
  }

  const fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  const std::string prefix = "." + target_.filename().string() + "." + std::to_string(::getpid()) + ".";
  for (int attempt = 0; buffer_.fd < 0; ++attempt) {
    temp_ = dir / (prefix + randomTag() + ".partial");
    buffer_.fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (buffer_.fd < 0 && (errno != EEXIST || attempt == 100)) {
      const int err = errno;
      temp_.clear();
      fail(target, std::strerror(err));
    }
  }
  if (mode != 0666) ::fchmod(buffer_.fd, mode);  // the replaced file's permissions; best effort
}

OutputFile::~OutputFile() {
  if (buffer_.fd >= 0) ::close(buffer_.fd);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void OutputFile::throwIfFailed() const {
  if (buffer_.error != 0) fail(target_, std::strerror(buffer_.error));
}

void OutputFile::commit() {
  throwIfFailed();
  if (!direct() && ::fsync(buffer_.fd) != 0) fail(target_, std::strerror(errno));
  const int fd = buffer_.fd;
  buffer_.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) fail(target_, std::strerror(errno));
  if (direct()) {
    committed_ = true;
    return;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(target_, std::strerror(errno));
  committed_ = true;
  // The rename lasts a crash only once the directory is on disk too.
  const fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

OutputFile::DescriptorBuffer::int_type OutputFile::DescriptorBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize OutputFile::DescriptorBuffer::xsputn(const char* data, std::streamsize size) {
  std::streamsize done = 0;
  while (done < size && error == 0) {
    const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
    if (n <= 0) {
      if (n == 0) error = EIO;
      else if (errno != EINTR) error = errno;
      continue;
    }
    done += n;
  }
  return done;
}

}  // namespace dbhost::io
