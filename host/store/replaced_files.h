// Where the files that tables made anew replace go to be freed.
//
// A table made anew is renamed over the file it replaces. Freeing that file
// can take the kernel a while, inside the rename; holding the old file open
// first (hold()) leaves the rename only its name to drop, and the holder of
// the descriptor frees the file by closing it (release()). The store's plain
// code declares this; the machinery frees in the background
// (fast/file_disposal.h).
#pragma once

#include <filesystem>

namespace dbhost::store {

class ReplacedFiles {
 public:
  virtual ~ReplacedFiles() = default;

  // A descriptor that keeps `file` alive once its name is gone, to hand to
  // release(); -1 when the file does not exist or cannot be opened.
  static int hold(const std::filesystem::path& file) noexcept;

  // Closes `fd`, which frees the file it keeps, soon. Safe from any thread.
  // Never throws.
  virtual void release(int fd) noexcept = 0;
};

}  // namespace dbhost::store
