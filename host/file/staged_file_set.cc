/*
 * Stages a run of files under their index in the set and swaps them into place at commit. add()
 * appends a record and opens its staged file; the name helpers work out every path again from the
 * index, so no paths are stored except for links. commit() walks the records through put(), and a
 * failure hands the count reached to putBack(), which tells from the ".old" names what to restore.
 */
#include "file/staged_file_set.h"

#include <sys/stat.h>

#include <set>
#include <string>

#include "dbhost/error.h"
#include "file/temporary_files.h"
#include "file/user_output.h"

namespace dbhost::file {

namespace fs = std::filesystem;

StagedFileSet::StagedFileSet(FileSystem& files, TargetOf targetOf) : files_(files), targetOf_(std::move(targetOf)) {}

StagedFileSet::~StagedFileSet() {
  if (committed_) return;
  try {
    if (open_) open_->close();
  } catch (...) {
  }
  open_.reset();
  removeFolder();
}

// targetOf_ is asked again on each call, so it must give the same path for a number throughout the
// set's life.
fs::path StagedFileSet::placeOf(std::size_t index) const {
  const auto linked = linked_.find(index);
  return linked != linked_.end() ? linked->second : targetOf_(records_[index].number);
}

const HeldFolder& StagedFileSet::folderOf(std::size_t index) const {
  const auto linked = linked_.find(index);
  return linked != linked_.end() ? *linkedFolders_.at(linked->second.parent_path()) : *folder_;
}

// Named by index, not by number: the third file added is "2", and the file it replaces is kept as
// "2.old".
fs::path StagedFileSet::stagedName(std::size_t index) const { return folderOf(index).path() / std::to_string(index); }

fs::path StagedFileSet::keptName(std::size_t index) const {
  return folderOf(index).path() / (std::to_string(index) + ".old");
}

void StagedFileSet::closeOpen() {
  if (!open_) return;
  open_->sync();
  open_->close();
  open_.reset();
}

OutputFile& StagedFileSet::add(std::uint32_t number) {
  closeOpen();
  const fs::path target = targetOf_(number);
  const OutputPlace place = outputPlace(target, Devices::Refused);
  if (!folder_) folder_ = files_.createFolderBeside(target);
  const std::size_t index = records_.size();
  // The record and any linked_ entry must exist before stagedName() below, which picks the folder
  // through them.
  records_.push_back({number, place.mode});
  if (place.file != target) {
    linked_.emplace(index, place.file);
    auto& beside = linkedFolders_[place.file.parent_path()];
    if (!beside) beside = files_.createFolderBeside(place.file);
  }
  open_ = files_.createNew(stagedName(index), target);
  return *open_;
}

void StagedFileSet::put(std::size_t index) {
  const fs::path place = placeOf(index);
  const fs::path staged = stagedName(index);
  const unsigned mode = records_[index].mode;
  if (mode != 0) {
    ::chmod(staged.c_str(), mode);
    // A second name keeps the old file whole while the new one goes over
    // it; without hard links the old file itself is moved aside.
    if (!files_.link(place, keptName(index), targetOf_(records_[index].number)))
      files_.rename(place, keptName(index));
  }
  files_.rename(staged, place);
}

void StagedFileSet::putBack(std::size_t placed) noexcept {
  std::set<fs::path> directories;
  // Starts at `placed` itself, whose put() may have kept the old file before failing. If only the
  // directory sync failed, with 3 records, `placed` is 3: index 3 is skipped, then 2, 1 and 0 are
  // undone.
  for (std::size_t index = placed + 1; index-- > 0;) {
    if (index >= records_.size()) continue;
    const fs::path place = placeOf(index);
    std::error_code ec;
    const bool kept = fs::exists(fs::symlink_status(keptName(index), ec));
    try {
      if (kept) {
        files_.rename(keptName(index), place);
      } else if (index < placed) {
        files_.remove(place);  // a new file: there was none before
      }
      directories.insert(place.parent_path());
    } catch (...) {
    }
  }
  for (const fs::path& dir : directories) {
    try {
      files_.syncDirectoryOf(dir / ".");
    } catch (...) {
    }
  }
}

void StagedFileSet::commit() {
  if (!folder_) {
    committed_ = true;  // nothing was added
    return;
  }
  // Declared outside the try so that the handler knows how far the loop came.
  std::size_t placed = 0;
  try {
    closeOpen();
    std::set<fs::path> directories;
    for (; placed < records_.size(); ++placed) {
      put(placed);
      directories.insert(placeOf(placed).parent_path());
    }
    for (const fs::path& dir : directories) files_.syncDirectoryOf(dir / ".");
  } catch (...) {
    putBack(placed);
    removeFolder();
    committed_ = true;  // nothing left to remove
    throw;
  }
  committed_ = true;
  // The ".old" names go only now, after the directory syncs, because until then putBack() could
  // still need them.
  removeFolder();
}

void StagedFileSet::removeFolder() noexcept {
  for (auto& [_, beside] : linkedFolders_) {
    try {
      if (beside) removeFolderOfFiles(beside->path(), files_);
    } catch (...) {
    }
  }
  linkedFolders_.clear();
  if (!folder_) return;
  try {
    removeFolderOfFiles(folder_->path(), files_);
  } catch (...) {
  }
  folder_.reset();
}

}  // namespace dbhost::file
