// The steps every FileSystem shares (see file_system.h).
#include "file/file_system.h"

#include "dbhost/error.h"

namespace dbhost::file {

void FileSystem::replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  rename(from, to);
  syncRenamed(to);
}

void FileSystem::syncRenamed(const std::filesystem::path& to) {
  try {
    syncDirectoryOf(to);
  } catch (const Error& e) {
    // The file is in place; only its name might not survive a power cut.
    throw Error(std::string(e.what()) + " (the new file is in place, but may not survive a power cut)");
  }
}

}  // namespace dbhost::file
