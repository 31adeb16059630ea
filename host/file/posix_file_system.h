// The FileSystem of the operating system: POSIX calls on real files.
//
// Its pieces are virtual so that FaultyFileSystem can put a fault between
// the layer's logic (retrying short writes, cleaning up) and the system call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "file/file_system.h"

namespace dbhost::file {

class PosixFileSystem : public FileSystem {
 public:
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

  // The system calls the layer makes (::write, ::pwrite, ::fsync,
  // ::copy_file_range from the current offsets, ::rename, the exchange of
  // two names, and the ::open of
  // a file with no name in `dir`, read and write, owner only): each returns
  // what the call returns and leaves its error in errno.
  virtual ssize_t systemWrite(int fd, const void* data, std::size_t size);
  virtual ssize_t systemWriteAt(int fd, const void* data, std::size_t size, off_t offset);
  virtual int systemSync(int fd);
  virtual ssize_t systemCopyRange(int from, int to, std::size_t size);
  virtual int systemRename(const char* from, const char* to);
  // ::renameat2 with RENAME_EXCHANGE: the two names swap their files.
  virtual int systemExchange(const char* from, const char* to);
  virtual int systemOpenUnnamed(const char* dir);
};

// The message for a failed step on `file`: "cannot write FILE: the disk is
// full (No space left on device)", the cause from `error` (an errno value).
std::string failureMessage(std::string_view step, const std::filesystem::path& file, int error);

}  // namespace dbhost::file
