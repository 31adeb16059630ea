// A table file written beside its target and renamed over it only when
// complete, so that a kill at any instant leaves the target as it was before
// or after.
#pragma once

#include <filesystem>
#include <memory>

#include "dbhost/field_type.h"
#include "file/file_system.h"
#include "store/fast/background_writeback.h"
#include "store/fast/file_disposal.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

class StagedTable {
 public:
  // Makes an empty table file with `schema` at a temporary name in the
  // target's directory (".NAME.DB.<pid>.partial"), removing stale partial
  // files of the same target left by a killed process. The host's own
  // steps on the file (flush, rename, removal, direct page writes) go
  // through `files`. Throws dbhost::Error when the file cannot be made.
  StagedTable(std::filesystem::path target, const Schema& schema, file::FileSystem& files = file::realFileSystem());
  // Removes the temporary file unless committed.
  ~StagedTable();
  StagedTable(const StagedTable&) = delete;
  StagedTable& operator=(const StagedTable&) = delete;

  const std::filesystem::path& path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }
  // Where the file is written: for the writers that fill it.
  file::FileSystem& files() const { return files_; }

  // A connection for filling the staged file: no rollback journal and no
  // syncs, since the file only counts once commit() has renamed it in. The
  // connection must be closed before commit().
  Database open() const;

  // Flushes the file to disk and renames it over the target. With
  // `disposal`, the file it replaces is freed in the background rather
  // than inside the rename. REQUIRES: no connection still writes the file.
  void commit(FileDisposal* disposal = nullptr);

 private:
  file::FileSystem& files_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  bool committed_ = false;
  // Writes the file out while it is filled, so that commit's flush is short.
  std::unique_ptr<BackgroundWriteback> writeback_;
};

}  // namespace dbhost::store
