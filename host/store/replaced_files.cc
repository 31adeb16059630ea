// Holding a file that is about to be replaced (see replaced_files.h).
#include "store/replaced_files.h"

#include <fcntl.h>

namespace dbhost::store {

int ReplacedFiles::hold(const std::filesystem::path& file) noexcept {
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace dbhost::store
