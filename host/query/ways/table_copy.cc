#include "query/ways/table_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dbhost/error.h"

namespace dbhost::query {

void flushFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error("cannot open " + file.filename().string() + ": " + std::strerror(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw Error("cannot flush " + file.filename().string() + ": " + std::strerror(err));
}

void copyTableFile(const std::filesystem::path& from, const std::filesystem::path& to, bool flush) {
  const auto failed = [&](const char* what, int err) {
    return Error(std::string("cannot ") + what + " " + from.filename().string() + " to " + to.filename().string() +
                 ": " + std::strerror(err));
  };
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw failed("open", errno);
  const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    throw failed("open", err);
  }
  const auto closeBoth = [&] {
    ::close(in);
    ::close(out);
  };
  bool copied = true;
  while (true) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n == 0) break;
    if (n < 0) {
      copied = false;
      break;
    }
  }
  if (!copied) {
    if (::lseek(in, 0, SEEK_SET) < 0 || ::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) < 0) {
      const int err = errno;
      closeBoth();
      throw failed("copy", err);
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    while (true) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        closeBoth();
        throw failed("copy", err);
      }
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          const int err = errno;
          closeBoth();
          throw failed("copy", err);
        }
        done += w;
      }
    }
  }
  const int rc = flush ? ::fsync(out) : 0;
  const int err = errno;
  closeBoth();
  if (rc != 0) throw failed("flush the copy of", err);
}

}  // namespace dbhost::query
