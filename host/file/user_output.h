// An output the user named (print -o FILE, export TABLE FILE): a device or
// FIFO (/dev/stdout, a pipe) is written as it is; a regular file or a new
// name is made anew beside its place (StagedFile) and put there by
// finish(), so that a failure leaves the file that was there; it keeps the
// old file's permissions, and a link to a file replaces that file. A table (any
// database file) and anything else that is not a regular file, a folder
// say, are never replaced.
#pragma once

#include <filesystem>
#include <memory>

#include "file/file_system.h"
#include "file/staged_file.h"

namespace dbhost::file {

enum class Devices { Allowed, Refused };

// Where a name the user gave is written.
struct OutputPlace {
  bool device = false;            // a device or FIFO, written as it is
  std::filesystem::path file;     // the file replaced: the name, or the file a link to one names
  unsigned mode = 0;              // the permissions of the file replaced; 0 for a new one
};

// Checks the name `target` as UserOutput does and says where it is written.
// Throws dbhost::Error, naming `target`, when it is a table, a folder or
// another kind of file, a device or FIFO and `devices` is Refused, or when
// it cannot be looked at.
OutputPlace outputPlace(const std::filesystem::path& target, Devices devices);

class UserOutput {
 public:
  using Devices = file::Devices;

  // Opens the output. Throws dbhost::Error, naming `target`, when it is a
  // table, a folder or another kind of file, a device or FIFO and `devices`
  // is Refused, or when it cannot be opened.
  UserOutput(FileSystem& files, const std::filesystem::path& target, Devices devices = Devices::Allowed);

  // REQUIRES: not finished.
  OutputFile& out() { return device_ ? *device_ : staged_->out(); }

  // Syncs and closes a staged file (StagedFile::close) or closes a device,
  // so that many outputs need not be held open. Throws.
  void close();

  // Puts the output in its place: syncs and renames a staged file, closes a
  // device. Throws; a staged target is then as it was (see StagedFile). An
  // output not finished is removed when destroyed.
  void finish();

 private:
  std::unique_ptr<OutputFile> device_;
  std::unique_ptr<StagedFile> staged_;
  unsigned mode_ = 0;  // of the file replaced; 0 for a new one
};

}  // namespace dbhost::file
