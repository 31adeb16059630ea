#include "io/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/descriptor.h"
#include "dbhost/error.h"

namespace dbhost::io {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const char* what, int err) {
  throw Error(std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
  common::Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) fail(path, "open", errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) fail(path, "read", errno);
  if (S_ISDIR(st.st_mode)) fail(path, "read", EISDIR);

  if (S_ISREG(st.st_mode)) {
    size_ = static_cast<size_t>(st.st_size);
    if (size_ == 0) return;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (p == MAP_FAILED) fail(path, "map", errno);
    ::madvise(p, size_, MADV_SEQUENTIAL);  // advice only: a refusal changes nothing
    ::madvise(p, size_, MADV_WILLNEED);
    data_ = static_cast<const char*>(p);
    mapped_ = true;
    return;
  }

  constexpr size_t kBlock = size_t{1} << 20;
  for (;;) {
    const size_t used = copy_.size();
    copy_.resize(used + kBlock);
    const ssize_t n = ::read(file.fd, copy_.data() + used, kBlock);
    if (n < 0) {
      if (errno == EINTR) {
        copy_.resize(used);
        continue;
      }
      fail(path, "read", errno);
    }
    copy_.resize(used + static_cast<size_t>(n));
    if (n == 0) break;
  }
  data_ = copy_.data();
  size_ = copy_.size();
}

MappedFile::~MappedFile() {
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace dbhost::io
