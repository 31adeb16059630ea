// A table file written beside its target and renamed over it only when
// complete, so that a kill at any instant leaves the target as it was before
// or after.
//
// The plain staged table starts nothing: its file is written by whoever
// fills it and flushed by commit(). A filler that knows the file will be
// large asks for the writeback writer (writeBackEarly()), which starts the
// file's disk writes while it is filled (early_writeback.h).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>

#include "dbhost/field_type.h"
#include "file/file_system.h"
#include "store/early_writeback.h"
#include "store/replaced_files.h"
#include "store/sqlite_db.h"

namespace dbhost::store {


class StagedTable {
 public:
  // How the file reaches the disk before commit's flush.
  enum class Writer {
    Plain,           // nothing started: commit() flushes it all
    EarlyWriteback,  // a thread starts the disk writes as the file grows
  };

  // Makes an empty table file with `schema` at a temporary name in the
  // target's directory (".NAME.DB.<pid>.partial"), removing stale partial
  // files of the same target left by a killed process. `writer` says how
  // the file reaches the disk before commit's flush. The host's own steps on
  // the file (flush, rename, removal, direct page writes) go through
  // `files`. Throws dbhost::Error when the file cannot be made.
  StagedTable(std::filesystem::path target, const Schema& schema, Writer writer = Writer::Plain,
              file::FileSystem& files = file::realFileSystem());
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

  // Switches to Writer::EarlyWriteback, for a fill found to be large once
  // the table was made. Idempotent; never throws (without a thread the file
  // is written as by the plain writer).
  void writeBackEarly() noexcept;

  // Flushes the file to disk and renames it over the target. With
  // `disposal`, the file it replaces is freed in the background rather
  // than inside the rename. REQUIRES: no connection still writes the file.
  void commit(ReplacedFiles* disposal = nullptr);

  // Commits several staged tables of one operation: each file flushed and
  // renamed over its target in the order given, then each directory
  // flushed once, so that a query's tables in one directory cost one
  // directory flush; every step goes through each table's file system.
  // Null entries are skipped. A failure leaves the tables not yet renamed
  // as they were, and throws as commit() does.
  static void commitAll(std::initializer_list<StagedTable*> tables, ReplacedFiles* disposal = nullptr);

 private:
  file::FileSystem& files_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  bool committed_ = false;
  // Writer::EarlyWriteback's thread; null for the plain writer.
  std::unique_ptr<EarlyWriteback> writeback_;

  // Flushes the file and renames it in; the directory is left to the caller.
  void renameIn(ReplacedFiles* disposal);
};

}  // namespace dbhost::store
