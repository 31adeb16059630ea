// Many files made anew and put in their places together, or none of them:
// the pages of one print, each a file the user's name gave (checked as
// UserOutput checks one, never a device). The files are written one after
// another into one temporary folder beside the first one's place, each
// under its number in the set, and commit() renames them into place in
// the order they were added. A target that is a link to a file in another
// folder replaces that file, and is written into a folder beside it, so
// that every rename stays on one file system. Each file costs a small
// record (its number and the permissions of the file it replaces), not its
// paths, so that the memory of a long set stays flat.
//
// All or nothing: until commit() returns, every target is as it was. The
// file a target held is kept in the folder by a second name (a hard link,
// or the file itself moved there where the file system has no hard links)
// before the new one goes over it, so that a commit that fails part way
// puts every replaced file back and removes the new ones it had put in
// place. A set not committed removes its folder and all in it. A folder a
// killed process left is removed by the next command that writes there
// (removeDeadTemporaries(), temporary_files.h), as a single temporary is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "file/file_system.h"

namespace dbhost::file {

class StagedFileSet {
 public:
  // The target of the file numbered `number`, a name in the folder the set
  // writes in.
  using TargetOf = std::function<std::filesystem::path(std::uint32_t number)>;

  // REQUIRES: every targetOf(number) is in one directory. Makes nothing
  // until the first add().
  StagedFileSet(FileSystem& files, TargetOf targetOf);
  // Removes the temporary folder and all in it unless committed; never
  // throws.
  ~StagedFileSet();
  StagedFileSet(const StagedFileSet&) = delete;
  StagedFileSet& operator=(const StagedFileSet&) = delete;

  // Syncs and closes the file added before, then opens the file that goes
  // to targetOf(number). Throws dbhost::Error naming that target as
  // UserOutput with devices refused does, or when a file fails; the set
  // must then not be committed. REQUIRES: not committed.
  OutputFile& add(std::uint32_t number);

  // Syncs and closes the last file, then puts every file in its place in
  // the order added and syncs their directories. Throws dbhost::Error; every
  // target is then as it was and the folder is removed.
  void commit();

 private:
  struct Record {
    std::uint32_t number;
    std::uint32_t mode;  // of the file replaced; 0 for a new one
  };

  // Where record `index`'s file goes: its target, or the file a link named.
  std::filesystem::path placeOf(std::size_t index) const;
  // The folder record `index`'s file is written in, beside its place.
  const HeldFolder& folderOf(std::size_t index) const;
  std::filesystem::path stagedName(std::size_t index) const;
  std::filesystem::path keptName(std::size_t index) const;
  // Closes the file being written, syncing it first. Throws.
  void closeOpen();
  // Keeps the file at record `index`'s place in the folder, then renames
  // the new one over it. Throws; the place then holds the old file still
  // or it is kept.
  void put(std::size_t index);
  // Undoes put() of records [0, placed) and what a failed put() of record
  // `placed` left; never throws.
  void putBack(std::size_t placed) noexcept;
  // Removes the folder and everything in it; never throws.
  void removeFolder() noexcept;

  FileSystem& files_;
  TargetOf targetOf_;
  std::unique_ptr<HeldFolder> folder_;
  std::unique_ptr<OutputFile> open_;
  std::vector<Record> records_;
  // Records whose target was a link to a file: the file it named.
  std::unordered_map<std::size_t, std::filesystem::path> linked_;
  // The folders beside those files, by the files' directories.
  std::map<std::filesystem::path, std::unique_ptr<HeldFolder>> linkedFolders_;
  bool committed_ = false;
};

}  // namespace dbhost::file
