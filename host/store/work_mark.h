// The work mark of a table folder (work_state.h says what a mark is).
//
// The mark is the file ".dbhost.work" in the folder, one line of text:
//   "unfinished NAME\n"   a run of script NAME started writing and has not
//                         finished (it is running, failed or was killed);
//   "finished NAME\n"     its last run finished.
// It is written through the file layer as a file made anew (temporary,
// fsync, rename, the folder's fsync), so that it is always whole and, once
// written, survives a power cut; its removal is made durable too. The
// folder store (folder/folder_store.h) calls these under its locks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "file/file_system.h"
#include "store/work_state.h"

namespace dbhost::store {

inline constexpr const char* kWorkMarkFile = ".dbhost.work";

// The mark of `dir`. Throws dbhost::Error naming the file when it is there
// but is not a mark this host wrote. REQUIRES: `dir`'s lock held, for
// reading at least, so that no run is changing it.
WorkMark readWorkMark(const std::filesystem::path& dir);

// Marks `dir` as `state` (Unfinished or Finished) by the script `work`,
// durably. Throws dbhost::Error when it cannot be written; the mark is then
// as it was. REQUIRES: `dir`'s write lock held; `work` one word.
void writeWorkMark(const std::filesystem::path& dir, WorkState state, std::string_view work, file::FileSystem& files);

// Removes the mark of `dir`, durably; nothing when there is none. Returns
// true when there was one. Throws when it cannot go. REQUIRES: `dir`'s
// write lock held.
bool removeWorkMark(const std::filesystem::path& dir, file::FileSystem& files);

}  // namespace dbhost::store
