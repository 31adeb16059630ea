// Frees replaced table files in the background.
//
// Freeing a file of tens of megabytes takes the kernel tens of milliseconds
// (it drops the file's cached pages and releases its blocks), and a rename
// over an existing file does that inside the rename. A table made anew
// therefore opens the file it replaces first: the rename then only drops the
// name, the open descriptor keeps the old file alive, and FileDisposal's
// worker closes the descriptor, which frees the file, while the next
// operation runs. The old file never has a name of its own, so nothing is
// ever left behind: a killed process's descriptors are closed by the kernel.
// Every descriptor handed over is closed before the object is destroyed.
// Closing a descriptor drops this process's POSIX locks on that file; no
// other process has it open, since a table is replaced only under its
// directory's write lock, and nobody can open it once its name is gone.
#pragma once

#include <filesystem>

#include "common/parallel.h"
#include "store/replaced_files.h"

namespace dbhost::store {

class FileDisposal final : public ReplacedFiles {
 public:
  FileDisposal() = default;
  // Closes every descriptor still waiting, then stops the worker.
  ~FileDisposal() = default;
  FileDisposal(const FileDisposal&) = delete;
  FileDisposal& operator=(const FileDisposal&) = delete;

  // Closes `fd` soon, on the disposal's worker (started on first use).
  // Safe from any thread. Never throws: if no thread can be started it is
  // closed at once.
  void release(int fd) noexcept override;

 private:
  // Its stop(), when no caller is left, closes what is still queued.
  parallel::Worker worker_{"file disposal"};
};

}  // namespace dbhost::store
