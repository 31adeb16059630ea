// A FileSystem that can put off the flushes of chosen folders until one
// flush at the end: the durability of a set of tables that only count
// together (a mailing, whose work mark says whether they are whole).
//
// Outside a scope it passes every call to the file system it wraps. While a
// scope is open (begin() .. finish()) on some folders, a call on a file in
// one of them keeps every effect a kill could observe and drops only the
// wait for the disk:
//   - sync() and OutputFile::sync() record the file instead of flushing
//     it; syncDirectoryOf() does nothing, for every folder of the scope is
//     flushed at its end;
//   - startWriteback() starts nothing, and defersFlushOf() says so to the
//     writers that would start writes of their own;
//   - rename() puts the new file in with swapIn(), so that the file system
//     is not asked to write it out at once; a recorded file moves with it;
//   - remove() forgets the file.
// finish() flushes each recorded file that is still there, then each
// folder of the scope, and only then ends the scope; the caller writes its
// durable mark after it. Until then a power cut may lose any of the scope's
// writes, which is why the scope is only opened once a durable mark says
// that the work is unfinished.
//
// SQLite writes table files itself: a connection that changes a file in
// place asks sqliteSyncsDeferred() (through store/sqlite_db.h) whether an
// open scope takes its syncs over; the scope then records the file.
//
// Every method may be called from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "common/thread_annotations.h"
#include "file/file_system.h"

namespace dbhost::file {

class DeferredDurability final : public FileSystem {
 public:
  // Passes every call to `inner`, which must outlive this.
  explicit DeferredDurability(FileSystem& inner);
  // Ends an open scope without flushing it.
  ~DeferredDurability() override;
  DeferredDurability(const DeferredDurability&) = delete;
  DeferredDurability& operator=(const DeferredDurability&) = delete;

  // Opens the scope on `folders` (added to those of a scope already open).
  // REQUIRES: each folder exists. Throws dbhost::Error when one cannot be
  // resolved.
  void begin(const std::vector<std::filesystem::path>& folders);

  // Flushes every file the scope recorded and still there, each through the
  // wrapped file system, then each of the scope's folders, and ends it.
  // Nothing when no scope is open. Throws as the wrapped flushes throw; the
  // scope then stays open with what is left to flush.
  void finish();

  // Whether a scope is open.
  bool open() const;

  // The flushes `file` would make now are deferred (it is in an open
  // scope's folder).
  bool defersFlushOf(const std::filesystem::path& file) const override;

  // The open scope of any DeferredDurability in the process that holds
  // `file`'s folder, if any, records `file` and returns true: SQLite may
  // then write it without syncs. False outside every scope.
  static bool sqliteSyncsDeferred(const std::filesystem::path& file);

  std::unique_ptr<OutputFile> createBeside(const std::filesystem::path& target) override;
  std::unique_ptr<OutputFile> createNew(const std::filesystem::path& file, const std::filesystem::path& shown) override;
  std::unique_ptr<HeldFolder> createFolderBeside(const std::filesystem::path& target) override;
  void removeFolder(const std::filesystem::path& dir) override;
  bool link(const std::filesystem::path& from, const std::filesystem::path& to,
            const std::filesystem::path& shown) override;
  std::unique_ptr<OutputFile> openDevice(const std::filesystem::path& file) override;
  std::unique_ptr<OutputFile> openForUpdate(const std::filesystem::path& file) override;
  void sync(const std::filesystem::path& file) override;
  void syncDirectoryOf(const std::filesystem::path& file) override;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void swapIn(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void startWriteback(const std::filesystem::path& file) noexcept override;
  void remove(const std::filesystem::path& file) override;
  std::unique_ptr<ScratchFile> createScratch(const std::filesystem::path& dir) override;

  // Records `file` as written in the scope: for the files written through
  // this object (their sync()), and for sqliteSyncsDeferred().
  void record(const std::filesystem::path& file);

 private:
  // `file`'s folder, resolved, when it is in the open scope; else empty.
  std::filesystem::path scopedFolderOf(const std::filesystem::path& file) const;

  FileSystem& inner_;
  mutable Mutex mutex_;
  std::set<std::filesystem::path> folders_ DBHOST_GUARDED_BY(mutex_);  // resolved
  std::set<std::filesystem::path> files_ DBHOST_GUARDED_BY(mutex_);    // written, to flush
};

}  // namespace dbhost::file
