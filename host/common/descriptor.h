// A file descriptor owned by a scope: closed when the scope is left, on
// every path out of it, so that an error thrown half way leaks none.
#pragma once

#include <unistd.h>

namespace dbhost::common {

struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  int fd;  // -1: none
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace dbhost::common
