// Flushes put off to the end of a scope (see deferred_durability.h).
#include "file/deferred_durability.h"

#include <algorithm>
#include <system_error>

#include "dbhost/error.h"

namespace dbhost::file {

namespace fs = std::filesystem;

namespace {

// `dir` as one spelling of it: absolute, symlinks resolved as far as it
// exists, so that a folder named two ways is one folder.
fs::path resolved(const fs::path& dir) {
  std::error_code ec;
  // The parent of a bare file name is an empty path, which stands for the current folder. It is
  // made absolute first because weakly_canonical can leave a path relative when its beginning does
  // not exist.
  fs::path path = fs::weakly_canonical(fs::absolute(dir.empty() ? fs::path(".") : dir, ec), ec);
  // When resolving fails the path is only tidied as text, so symlinks stay in it.
  if (ec) path = fs::absolute(dir.empty() ? fs::path(".") : dir, ec).lexically_normal();
  return path;
}

// The scopes open in the process, for SQLite's connections, which are
// opened with no file system at hand.
struct OpenScopes {
  // Lock order: sqliteSyncsDeferred() takes this mutex and then a scope's mutex_. enlist() and
  // delist() must therefore be called without mutex_ held, or two threads could block each other.
  Mutex mutex;
  std::vector<DeferredDurability*> scopes DBHOST_GUARDED_BY(mutex);
};

OpenScopes& openScopes() {
  static OpenScopes scopes;
  return scopes;
}

void enlist(DeferredDurability* scope) {
  OpenScopes& all = openScopes();
  MutexLock lock(all.mutex);
  // begin() may be called again on an open scope, so the scope is added only if it is not in the
  // list yet.
  if (std::find(all.scopes.begin(), all.scopes.end(), scope) == all.scopes.end()) all.scopes.push_back(scope);
}

void delist(DeferredDurability* scope) {
  OpenScopes& all = openScopes();
  MutexLock lock(all.mutex);
  all.scopes.erase(std::remove(all.scopes.begin(), all.scopes.end(), scope), all.scopes.end());
}

// A file written in an open scope: its flush is recorded, every other call
// goes to the file itself.
class DeferredOutputFile final : public OutputFile {
 public:
  DeferredOutputFile(std::unique_ptr<OutputFile> file, DeferredDurability& scope)
      : file_(std::move(file)), scope_(scope) {}
  const fs::path& path() const override { return file_->path(); }
  void writeAll(const void* data, std::size_t size) override { file_->writeAll(data, size); }
  void writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
    file_->writeAt(offset, data, size);
  }
  void truncate(std::uint64_t size) override { file_->truncate(size); }
  void rewind() override { file_->rewind(); }
  void copyFrom(const fs::path& source) override { file_->copyFrom(source); }
  // Recorded under the name the file has now, which may be a temporary one; rename() carries the
  // record over to the final name.
  void sync() override { scope_.record(file_->path()); }
  void close() override { file_->close(); }

 private:
  std::unique_ptr<OutputFile> file_;
  // Not owned: the scope object must outlive the files it hands out.
  DeferredDurability& scope_;
};

}  // namespace

DeferredDurability::DeferredDurability(FileSystem& inner) : inner_(inner) {}

DeferredDurability::~DeferredDurability() { delist(this); }

void DeferredDurability::begin(const std::vector<fs::path>& folders) {
  // All folders are checked and resolved before any is added, so an exception here leaves the
  // scope as it was.
  std::vector<fs::path> found;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw Error("cannot defer the flushes of " + folder.string() + ": not a folder");
    found.push_back(resolved(folder));
  }
  {
    MutexLock lock(mutex_);
    folders_.insert(found.begin(), found.end());
  }
  enlist(this);
}

void DeferredDurability::finish() {
  std::set<fs::path> files, folders;
  {
    MutexLock lock(mutex_);
    // An empty folder set is what marks the scope as closed, here and in open().
    if (folders_.empty()) return;
    // Works on copies so that the mutex is not held during slow flushes and other threads can go
    // on using this object.
    files = files_;
    folders = folders_;
  }
  for (const fs::path& file : files) {
    std::error_code ec;
    // symlink_status does not follow links, so only a regular file under this very name is
    // flushed; one that has gone is skipped. The record is erased after the flush: if files a, b
    // and c are recorded and b throws, b and c stay recorded and finish() can be called again.
    if (fs::is_regular_file(fs::symlink_status(file, ec))) inner_.sync(file);
    MutexLock lock(mutex_);
    files_.erase(file);
  }
  // Every folder of the scope: its files' names, made, renamed in and
  // removed (SQLite's journals among them), whether or not recorded.
  for (const fs::path& folder : folders) inner_.syncDirectoryOf(folder / ".");
  // Taken off the list before mutex_ is locked, to keep the lock order. It comes after the
  // flushes, so an exception from one of them leaves the scope listed and open.
  delist(this);
  MutexLock lock(mutex_);
  folders_.clear();
}

bool DeferredDurability::open() const {
  MutexLock lock(mutex_);
  return !folders_.empty();
}

fs::path DeferredDurability::scopedFolderOf(const fs::path& file) const {
  {
    MutexLock lock(mutex_);
    // With no scope open this returns before the path is resolved, which costs file system calls.
    // The resolving below is done unlocked for the same reason, and the folder is looked up under
    // a fresh lock.
    if (folders_.empty()) return {};
  }
  fs::path folder = resolved(file.parent_path());
  MutexLock lock(mutex_);
  // Only the folder itself counts, not what lies deeper: with a scope on /data/m, /data/m/t.db is
  // in it and /data/m/sub/t.db is not.
  return folders_.count(folder) ? folder : fs::path();
}

bool DeferredDurability::defersFlushOf(const fs::path& file) const { return !scopedFolderOf(file).empty(); }

void DeferredDurability::record(const fs::path& file) {
  const fs::path folder = scopedFolderOf(file);
  if (folder.empty()) return;
  MutexLock lock(mutex_);
  // Built from the resolved folder, so a file reached through two spellings of its folder is
  // recorded once, and rename() and remove() find it under the same key.
  files_.insert(folder / file.filename());
}

bool DeferredDurability::sqliteSyncsDeferred(const fs::path& file) {
  OpenScopes& all = openScopes();
  MutexLock lock(all.mutex);
  // The list stays locked throughout, so a scope cannot finish being destroyed while it is asked:
  // its destructor waits in delist(). The first scope that holds the folder takes the file.
  for (DeferredDurability* scope : all.scopes) {
    if (scope->defersFlushOf(file)) {
      scope->record(file);
      return true;
    }
  }
  return false;
}

std::unique_ptr<OutputFile> DeferredDurability::createBeside(const fs::path& target) {
  std::unique_ptr<OutputFile> file = inner_.createBeside(target);
  // Decided when the file is opened: one opened before begin() is not wrapped and keeps flushing
  // for real.
  if (!defersFlushOf(target)) return file;
  return std::make_unique<DeferredOutputFile>(std::move(file), *this);
}

std::unique_ptr<OutputFile> DeferredDurability::createNew(const fs::path& file, const fs::path& shown) {
  std::unique_ptr<OutputFile> out = inner_.createNew(file, shown);
  if (!defersFlushOf(file)) return out;
  return std::make_unique<DeferredOutputFile>(std::move(out), *this);
}

std::unique_ptr<HeldFolder> DeferredDurability::createFolderBeside(const fs::path& target) {
  return inner_.createFolderBeside(target);
}

void DeferredDurability::removeFolder(const fs::path& dir) { inner_.removeFolder(dir); }

bool DeferredDurability::link(const fs::path& from, const fs::path& to, const fs::path& shown) {
  return inner_.link(from, to, shown);
}

std::unique_ptr<OutputFile> DeferredDurability::openDevice(const fs::path& file) { return inner_.openDevice(file); }

std::unique_ptr<OutputFile> DeferredDurability::openForUpdate(const fs::path& file) {
  std::unique_ptr<OutputFile> out = inner_.openForUpdate(file);
  if (!defersFlushOf(file)) return out;
  return std::make_unique<DeferredOutputFile>(std::move(out), *this);
}

void DeferredDurability::sync(const fs::path& file) {
  if (defersFlushOf(file)) {
    record(file);
  } else {
    inner_.sync(file);
  }
}

void DeferredDurability::syncDirectoryOf(const fs::path& file) {
  // The scope's folders are all flushed at its end.
  if (!defersFlushOf(file)) inner_.syncDirectoryOf(file);
}

void DeferredDurability::rename(const fs::path& from, const fs::path& to) {
  // The target's folder decides, not the source's.
  const fs::path folder = scopedFolderOf(to);
  if (folder.empty()) return inner_.rename(from, to);
  inner_.swapIn(from, to);
  MutexLock lock(mutex_);
  // The old name is looked up in the target's folder, which fits files made beside their target: a
  // record of /data/m/t.tmp becomes /data/m/t.db. If the old name was not recorded, nothing is
  // added for the new one.
  if (files_.erase(folder / from.filename())) files_.insert(folder / to.filename());
}

void DeferredDurability::swapIn(const fs::path& from, const fs::path& to) { rename(from, to); }

void DeferredDurability::startWriteback(const fs::path& file) noexcept {
  // Resolving the path can throw, for instance when memory runs out, and an exception leaving a
  // noexcept function would end the process.
  try {
    if (defersFlushOf(file)) return;
  } catch (...) {
    return;  // a hint only
  }
  inner_.startWriteback(file);
}

void DeferredDurability::remove(const fs::path& file) {
  // Removed first: if this throws, the file keeps its record and finish() still flushes it.
  inner_.remove(file);
  const fs::path folder = scopedFolderOf(file);
  if (folder.empty()) return;
  MutexLock lock(mutex_);
  files_.erase(folder / file.filename());
}

std::unique_ptr<ScratchFile> DeferredDurability::createScratch(const fs::path& dir) { return inner_.createScratch(dir); }

}  // namespace dbhost::file
