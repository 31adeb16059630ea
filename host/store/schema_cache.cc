// Structures of table files kept by file identity (see schema_cache.h).
#include "store/schema_cache.h"

#include <sys/stat.h>

#include <string>

namespace dbhost::store {

namespace {

long long nanoseconds(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<SchemaCache::Identity> SchemaCache::identify(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (exists(file.string() + "-journal") || exists(file.string() + "-wal")) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::optional<SchemaCache::Known> SchemaCache::find(const std::filesystem::path& file, const Identity& identity) const {
  MutexLock lock(mutex_);
  const auto it = entries_.find(file);
  if (it == entries_.end() || !(it->second.identity == identity)) return std::nullopt;
  return it->second.known;
}

void SchemaCache::remember(const std::filesystem::path& file, const Identity& identity, const Known& known) {
  MutexLock lock(mutex_);
  entries_[file] = Entry{identity, known};
}

}  // namespace dbhost::store
