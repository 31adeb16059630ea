// The file layer: every file the host writes goes through a FileSystem, so
// that a full disk, a short write, a failed fsync or a failed rename can be
// tested without a real disk failing (see faulty_file_system.h).
//
// The model is that of a file made anew beside its target: createBeside()
// opens a temporary of a unique name in the target's directory, exclusively
// and without following a symlink planted there; the writer writes all of
// it, syncs it, closes it and replace()s the target with it, which also
// syncs the directory, so that after replace() returns the new file is the
// target even across a power cut. Until then the target is as it was.
// StagedFile (staged_file.h) wraps that sequence.
//
// Every failure throws dbhost::Error naming the file and the cause in the
// user's terms ("the disk is full"). The real FileSystem keeps no state
// between calls: it may serve every thread.
//
// A writer takes a FileSystem& (realFileSystem() by default) so that its
// tests can pass a FaultyFileSystem. The pieces beside this interface:
//   StagedFile    a file made anew and put in place whole (staged_file.h);
//   UserOutput    a name the user gave: a device, or a staged file, never a
//                 table (user_output.h);
//   StagedFileSet many files made anew in one temporary folder and put in
//                 place together or not at all (staged_file_set.h);
//   OutputStream  a std::ostream over an OutputFile (output_stream.h).
// A copy is createBeside(), OutputFile::copyFrom(), then the replace() of
// StagedFile::commit().
// DeferredDurability (deferred_durability.h) wraps one to put off the
// flushes of a run's folders to the run's end.
// The writers that take one: staged tables and the page writer (imports,
// the query's fills and copies, the sorted table), the sort's run files
// (scratch files), the alias registry, CSV exports and printed reports and
// labels. Lock files are made and locked but never written, outside it.
//
// Scratch files (createScratch()) are the other kind: bytes a process writes
// and reads back while it runs, such as the sort's runs. They have no name,
// are never synced, and vanish when closed or when the process ends however
// it ends.
//
// A table file is written by SQLite itself: its page writes, journals and
// syncs are SQLite's own I/O and do not pass through this layer. What the
// host does to table files around that does: the flush before a table is
// renamed in (and the writes started ahead of it), the rename and the
// directory's sync, the pages the host writes directly (openForUpdate() and
// writeAt()), byte copies of finished tables, and removals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace dbhost::file {

// A file open for writing.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  // The file's path (for a temporary, its own unique name).
  virtual const std::filesystem::path& path() const = 0;

  // Errors name the file the user knows: for a temporary, its target.
  //
  // Writes all `size` bytes at the end of what was written, retrying short
  // writes and interrupted calls. Throws on any error, the disk filling
  // included; the file then holds some unknown prefix of what was written.
  virtual void writeAll(const void* data, std::size_t size) = 0;
  void writeAll(std::string_view text) { writeAll(text.data(), text.size()); }

  // Writes all `size` bytes at `offset`, leaving the end where writeAll()
  // appends unchanged; retries as writeAll() does and throws as it does.
  virtual void writeAt(std::uint64_t offset, const void* data, std::size_t size) = 0;

  // Cuts the file to `size` bytes (or extends it with zeros); writeAll()
  // appends from there. Throws.
  virtual void truncate(std::uint64_t size) = 0;

  // Moves where writeAll() and copyFrom() append to the file's start,
  // keeping its bytes, for a writer that writes the file over and then
  // cuts it to its new end: cutting it to nothing first makes ext4 take it
  // for a file being replaced and write it out when it is closed. Throws.
  virtual void rewind() = 0;

  // Appends the whole contents of the file `source`. Throws as writeAll().
  virtual void copyFrom(const std::filesystem::path& source) = 0;

  // Makes what was written durable (fsync). REQUIRES: not closed. Throws.
  // A device or FIFO has nothing to sync: it returns at once.
  virtual void sync() = 0;

  // Closes the file; throws when the close reports an error (a network
  // file system may report a failed write only here). Closing twice does
  // nothing. The destructor closes without throwing.
  virtual void close() = 0;
};

// A file that holds bytes only while the process runs (see createScratch()).
// Errors name its directory: it has no name of its own.
class ScratchFile {
 public:
  // Closes the file, which removes it.
  virtual ~ScratchFile() = default;

  // Writes all `size` bytes at the end of what was appended, retrying short
  // writes and interrupted calls. Throws on any error, the disk filling
  // included; the file then holds some unknown prefix of what was appended.
  virtual void append(const void* data, std::size_t size) = 0;

  // Reads up to `size` bytes at `offset` into `data`; returns how many, 0 at
  // or past the end. Throws when the read fails.
  virtual std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) = 0;
};

// A folder made for a while (createFolderBeside()), held by this process
// until it is destroyed: the folder's flock(2), which others test before
// they remove a dead writer's folder. Destroying it leaves the folder.
class HeldFolder {
 public:
  virtual ~HeldFolder() = default;
  virtual const std::filesystem::path& path() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Makes a new, empty temporary file in the directory of `target`, named
  // ".TARGETNAME.<owner>.XXXXXXXX.tmp" with this process as the owner and a
  // part unique to this call (temporary_files.h), with
  // O_CREAT|O_EXCL|O_NOFOLLOW and mode 0666 less the umask, flocked until it
  // is closed. Throws when the directory cannot hold it.
  virtual std::unique_ptr<OutputFile> createBeside(const std::filesystem::path& target) = 0;

  // Makes the new file `file` at exactly that name, with
  // O_CREAT|O_EXCL|O_NOFOLLOW and mode 0666 less the umask, flocked until
  // it is closed. Throws naming `shown` when it cannot be made.
  virtual std::unique_ptr<OutputFile> createNew(const std::filesystem::path& file,
                                                const std::filesystem::path& shown) = 0;

  // Makes a new, empty temporary folder beside `target`, named as
  // createBeside()'s temporaries, mode 0777 less the umask, and holds it.
  // Throws naming `target` when the directory cannot hold it.
  virtual std::unique_ptr<HeldFolder> createFolderBeside(const std::filesystem::path& target) = 0;

  // Removes the empty folder `dir`; one that is not there is no error.
  // Throws otherwise.
  virtual void removeFolder(const std::filesystem::path& dir) = 0;

  // Gives the existing file `from` the second name `to` (a hard link).
  // Returns false, making nothing, when the file system has no hard links.
  // Throws naming `shown` on any other error.
  virtual bool link(const std::filesystem::path& from, const std::filesystem::path& to,
                    const std::filesystem::path& shown) = 0;

  // Opens an existing device or FIFO `file` for writing, without creating
  // or truncating anything. Throws when it cannot be opened.
  virtual std::unique_ptr<OutputFile> openDevice(const std::filesystem::path& file) = 0;

  // Opens the existing regular file `file` for writing in place, without
  // creating, truncating or following a symlink; writeAll() appends at its
  // end. Throws when it cannot be opened.
  virtual std::unique_ptr<OutputFile> openForUpdate(const std::filesystem::path& file) = 0;

  // Makes the data of the existing file `file` durable (fsync) without
  // writing it. Throws naming it.
  virtual void sync(const std::filesystem::path& file) = 0;

  // Makes the names in the directory of `file` durable (fsync of the
  // directory), so that a rename into it survives a power cut. Throws
  // naming `file`.
  virtual void syncDirectoryOf(const std::filesystem::path& file) = 0;

  // Renames `from` over `to` in one step, without syncing the directory.
  // REQUIRES: both on one file system. Throws naming `to`, which is then as
  // it was.
  virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Starts the disk writes of the existing file `file`'s dirty pages
  // without waiting for them: a hint, so that the syncs of several files
  // that follow wait on writes already under way rather than each on its
  // own. Never throws: what fails here fails again in the sync, which
  // reports it.
  virtual void startWriteback(const std::filesystem::path& file) noexcept = 0;

  // Puts `from` in place of `to` in one step, as rename() does, and removes
  // the file it replaced, without syncing the directory; unlike a rename
  // over a file, it asks the file system to write nothing yet (ext4 starts
  // writing out a file renamed over another at once). A kill between the
  // two steps leaves the old file under `from`'s name. REQUIRES: both in
  // one directory. Throws naming `to`, which is then as it was. By default
  // a rename().
  virtual void swapIn(const std::filesystem::path& from, const std::filesystem::path& to) { rename(from, to); }

  // Whether this file system puts off the flushes of `file` (a
  // deferred_durability.h scope holds it), so that a writer starts no disk
  // writes of its own either. By default false.
  virtual bool defersFlushOf(const std::filesystem::path& file) const {
    (void)file;
    return false;
  }

  // syncDirectoryOf(`to`) once a file was renamed to `to`; when it fails,
  // the error says that the new file is in place.
  void syncRenamed(const std::filesystem::path& to);

  // rename(), then syncRenamed(`to`). REQUIRES: `from` synced and closed.
  // Throws; when the rename fails `to` is as it was; when only the
  // directory's sync fails the new file is in place and the error says so.
  void replace(const std::filesystem::path& from, const std::filesystem::path& to);

  // Removes `file`; a file that is not there is no error. Throws otherwise.
  virtual void remove(const std::filesystem::path& file) = 0;

  // Makes a new, empty scratch file in the directory `dir` (empty: the
  // system's temporary directory, TMPDIR, else /tmp), readable and writable
  // by its owner alone. It has no name from the start (O_TMPFILE) or, where
  // the file system cannot make such a file, loses its unique name at once,
  // so that nothing is left in `dir` however the process ends. Throws
  // naming `dir` when it cannot be made there.
  virtual std::unique_ptr<ScratchFile> createScratch(const std::filesystem::path& dir) = 0;
};

// The operating system's files. Stateless: one instance serves everyone.
FileSystem& realFileSystem();

}  // namespace dbhost::file
