/*
 * Takes a temporary through sync, close and replacement in that order; committed_ is set last, so
 * a failure at any step leaves the destructor to remove the temporary.
 */
#include "file/staged_file.h"

namespace dbhost::file {

StagedFile::StagedFile(FileSystem& files, std::filesystem::path target)
    : files_(files), target_(std::move(target)), out_(files_.createBeside(target_)) {}

StagedFile::~StagedFile() {
  if (committed_) return;
  try {
    out_->close();
  } catch (...) {
  }
  try {
    files_.remove(out_->path());
  } catch (...) {
  }
}

void StagedFile::close() {
  if (closed_) return;
  out_->sync();
  out_->close();
  closed_ = true;
}

void StagedFile::commit() {
  close();
  files_.replace(out_->path(), target_);
  committed_ = true;
}

}  // namespace dbhost::file
