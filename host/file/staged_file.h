// A file made anew beside its target and put in its place only when complete:
// the target stays as it was until commit() returns, whatever fails, and a
// StagedFile that is not committed removes its temporary.
#pragma once

#include <filesystem>
#include <memory>

#include "file/file_system.h"

namespace dbhost::file {

class StagedFile {
 public:
  // Opens the temporary beside `target` (FileSystem::createBeside). Throws.
  StagedFile(FileSystem& files, std::filesystem::path target);
  // Removes the temporary unless committed; never throws.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const std::filesystem::path& target() const { return target_; }
  // The temporary being written. REQUIRES: not closed.
  OutputFile& out() { return *out_; }

  // Syncs and closes the temporary, so that a writer of many files need
  // not hold them all open until it commits them. Throws. Once is enough:
  // a second call does nothing.
  void close();

  // Closes the temporary as close() does, then replaces the target with it.
  // Throws; the target is then as it was and the temporary is removed.
  void commit();

 private:
  FileSystem& files_;
  std::filesystem::path target_;
  std::unique_ptr<OutputFile> out_;
  bool closed_ = false;
  bool committed_ = false;
};

}  // namespace dbhost::file
