// Background freeing of replaced table files (see file_disposal.h).
#include "store/fast/file_disposal.h"

#include <unistd.h>

namespace dbhost::store {

void FileDisposal::release(int fd) noexcept {
  if (fd < 0) return;
  try {
    worker_.post([fd] { ::close(fd); });
  } catch (...) {
    ::close(fd);  // no memory or no thread: closed here instead
  }
}

}  // namespace dbhost::store
