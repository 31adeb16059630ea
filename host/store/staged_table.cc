// Table files written beside their target and renamed in when complete
// (see staged_table.h).
#include "store/staged_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <map>
#include <optional>
#include <string>

#include "common/thread_annotations.h"
#include "dbhost/error.h"
#include "store/partial_files.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

fs::path directoryOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Removes `file` and SQLite's side files beside it, as far as it can: what
// is left is a stale partial file that a later table of this name removes.
void removeWithSideFiles(file::FileSystem& files, const fs::path& file) {
  for (const char* side : {"", "-journal", "-wal", "-shm"}) {
    try {
      files.remove(fs::path(file.string() + side));
    } catch (const Error&) {
    }
  }
}

// A rollback journal or write-ahead log beside the target belongs to the old
// file: fold it into that file (or drop it when the file is gone) so that it
// is never applied to the new one. A log still in use by an open cursor is
// refused: replacing the file under it would pair the log with the new file.
void settleSideFiles(file::FileSystem& files, const fs::path& target) {
  const fs::path journal(target.string() + "-journal");
  const fs::path wal(target.string() + "-wal");
  const fs::path shm(target.string() + "-shm");
  std::error_code ec;
  const bool hasJournal = fs::exists(journal, ec);
  const bool hasWal = fs::exists(wal, ec);
  if (!hasJournal && !hasWal) return;
  if (!fs::exists(target, ec)) {
    removeWithSideFiles(files, target);  // the side files only: the target is not there
    return;
  }
  Database old(target, Database::Mode::ReadWrite);
  old.exec("SELECT count(*) FROM sqlite_schema");  // rolls a hot journal back
  if (hasWal) {
    Statement mode = old.prepare("PRAGMA journal_mode=DELETE");
    if (!mode.step() || mode.columnTextView(0) != "delete") {
      throw Error(target.filename().string() + " is open for editing; close its cursor first");
    }
  }
}

// The bytes of an empty table file of one structure, as SQLite wrote it the
// first time this process made one (createTableSql's text is the key): an
// empty table is the same bytes whatever its name, so a query's staged
// tables, made again and again with the same few structures, are written
// as those bytes instead of by a connection that runs the structure's
// statements anew each time.
class EmptyTables {
 public:
  std::optional<std::string> find(const std::string& sql) const DBHOST_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    const auto it = bytes_.find(sql);
    if (it == bytes_.end()) return std::nullopt;
    return it->second;
  }
  void remember(const std::string& sql, std::string bytes) DBHOST_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (bytes_.size() < kMostStructures) bytes_.emplace(sql, std::move(bytes));
  }

 private:
  static constexpr size_t kMostStructures = 64;
  mutable Mutex mutex_;
  std::map<std::string, std::string> bytes_ DBHOST_GUARDED_BY(mutex_);
};

EmptyTables& emptyTables() {
  static EmptyTables tables;
  return tables;
}

// The whole of `file` (a just-made empty table of a few pages); empty when
// it cannot be read, which only leaves the next table to SQLite again.
std::string readWhole(const fs::path& file) {
  std::string bytes;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return bytes;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Makes `file` anew, holding `bytes`: created as SQLite creates a table file
// (exclusively here, the name having just been cleared; not through a
// symlink; mode 0644 less the umask), its bytes written through `files`.
void writeEmptyTable(file::FileSystem& files, const fs::path& file, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw Error(file.filename().string() + ": " + std::strerror(errno));
  ::close(fd);
  const std::unique_ptr<file::OutputFile> out = files.openForUpdate(file);
  out->writeAll(bytes.data(), bytes.size());
  out->close();
}

}  // namespace

StagedTable::StagedTable(fs::path target, const Schema& schema, Writer writer, file::FileSystem& files)
    : files_(files), target_(std::move(target)) {
  const fs::path dir = directoryOf(target_);
  const std::string name = target_.filename().string();
  temp_ = dir / partialName(name, ::getpid());

  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t owner = partialOwner(it->path().filename().string(), name);
    if (owner != 0 && owner != ::getpid() && processIsGone(owner)) removeWithSideFiles(files_, it->path());
  }
  removeWithSideFiles(files_, temp_);  // one of our own, left by an operation that failed

  try {
    const std::string sql = createTableSql(schema);
    if (const std::optional<std::string> bytes = emptyTables().find(sql)) {
      writeEmptyTable(files_, temp_, *bytes);
    } else {
      {
        Database db(temp_, Database::Mode::Create);
        // Pages of 16 KiB: a table of millions of records is written and read
        // with fewer page splits and less per-page work than with 4 KiB pages
        // (bench/store/README.md has the measure); any SQLite reads any size.
        db.exec("PRAGMA page_size=16384; PRAGMA synchronous=OFF");
        journalOff(db);
        // One transaction: the structure is written to the file once rather
        // than once for each of its statements.
        Transaction tx(db, /*immediate=*/false);
        db.exec(sql);
        tx.commit();
      }
      if (std::string made = readWhole(temp_); !made.empty()) emptyTables().remember(sql, std::move(made));
    }
  } catch (const Error& e) {
    removeWithSideFiles(files_, temp_);
    throw Error("cannot make " + name + ": " + e.what());
  }
  if (writer == Writer::EarlyWriteback) writeBackEarly();
}

void StagedTable::writeBackEarly() noexcept {
  if (writeback_ || committed_) return;
  try {
    // Flushes put off to the end of the work start no writes early either:
    // a file replaced before then is never written at all.
    if (files_.defersFlushOf(temp_)) return;
    writeback_ = startEarlyWriteback(temp_);
  } catch (...) {
    // No memory or no thread: commit's flush writes the whole file.
  }
}

StagedTable::~StagedTable() {
  writeback_.reset();
  if (!committed_) removeWithSideFiles(files_, temp_);
}

Database StagedTable::open() const {
  Database db(temp_, Database::Mode::ReadWrite);
  journalOff(db);
  db.exec("PRAGMA synchronous=OFF");
  db.exec("PRAGMA cache_size=-65536");
  return db;
}

void StagedTable::commit(ReplacedFiles* disposal) {
  if (committed_) return;
  renameIn(disposal);
  files_.syncRenamed(target_);
}

void StagedTable::commitAll(std::initializer_list<StagedTable*> tables, ReplacedFiles* disposal) {
  // Each directory a table was renamed into, with the first table renamed
  // there: its file system flushes the directory, its name is in the error.
  std::map<fs::path, const StagedTable*> dirs;
  const auto syncDirs = [&] {
    for (const auto& [dir, table] : dirs) table->files_.syncRenamed(table->target_);
  };
  // Several files' writes started together: their flushes then wait on
  // writes already under way, and share the file system's journal commits,
  // rather than each waiting for one file's at a time.
  if (tables.size() > 1) {
    for (StagedTable* t : tables) {
      if (t && !t->committed_) t->files_.startWriteback(t->temp_);
    }
  }
  try {
    for (StagedTable* t : tables) {
      if (!t || t->committed_) continue;
      t->renameIn(disposal);
      dirs.emplace(directoryOf(t->target_), t);
    }
  } catch (const Error&) {
    try {
      syncDirs();  // the renames already made stay durable
    } catch (const Error&) {
    }
    throw;
  }
  syncDirs();
}

void StagedTable::renameIn(ReplacedFiles* disposal) {
  if (writeback_) writeback_->stop();
  files_.sync(temp_);
  settleSideFiles(files_, target_);
  const int old = disposal ? ReplacedFiles::hold(target_) : -1;
  try {
    files_.rename(temp_, target_);
  } catch (...) {
    if (old >= 0) ::close(old);
    throw;
  }
  committed_ = true;
  if (old >= 0) disposal->release(old);
}

}  // namespace dbhost::store
