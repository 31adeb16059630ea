// The structures of table files read and checked before, each kept with the
// identity of the file it was read from (device, inode, size, times of last
// change), and whether every stored value of the file was found to fit its
// field then: a query reads the structure of each of its tables while it is
// checked, and a script's queries read the same few tables again and again. A file that was
// replaced, written or rolled back since has another identity and is read
// anew; a file with a rollback journal or write-ahead log beside it is never
// served from here, so that reading it settles what a killed writer left.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>

#include "common/thread_annotations.h"
#include "dbhost/field_type.h"

namespace dbhost::store {

class SchemaCache {
 public:
  // The identity of `file` now; nullopt when it cannot be read or has a
  // journal or log beside it.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;
    bool operator==(const Identity&) const = default;
  };
  static std::optional<Identity> identify(const std::filesystem::path& file);

  struct Known {
    Schema schema;              // read and checked (readSchema)
    bool valuesChecked = false;  // every stored value fits its field (checkStoredValues)
  };

  // What was known of `file` when it was `identity`.
  std::optional<Known> find(const std::filesystem::path& file, const Identity& identity) const DBHOST_EXCLUDES(mutex_);

  // Keeps `known`, found of `file` after it was found to be `identity`.
  void remember(const std::filesystem::path& file, const Identity& identity, const Known& known)
      DBHOST_EXCLUDES(mutex_);

 private:
  struct Entry {
    Identity identity;
    Known known;
  };
  mutable Mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_ DBHOST_GUARDED_BY(mutex_);
};

}  // namespace dbhost::store
