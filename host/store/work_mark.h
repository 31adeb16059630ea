// The work mark of a table folder: whether the last run of the script that
// writes a set of tables there, tables that are only right together (a
// mailing), finished.
//
// The mark is the file ".dbhost.work" in the folder, one line of text:
//   "unfinished NAME\n"   a run of script NAME started writing and has not
//                         finished (it is running, failed or was killed);
//   "finished NAME\n"     its last run finished.
// It is written through the file layer as a file made anew (temporary,
// fsync, rename, the folder's fsync), so that it is always whole and, once
// written, survives a power cut; its removal is made durable too. A folder
// without a mark (made before marks were kept, or cleared by a clean-up)
// counts as finished.
//
// The reports read only folders whose mark does not say unfinished.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "file/file_system.h"

namespace dbhost::store {

inline constexpr const char* kWorkMarkFile = ".dbhost.work";

enum class WorkState { None, Unfinished, Finished };

struct WorkMark {
  WorkState state = WorkState::None;
  std::string work;  // the script's name; empty for None
};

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

// Throws dbhost::Error, "OPERATION: the last NAME in DIR did not finish:
// run it again (dbhost run NAME --set workdir=DIR)", when the mark of `dir`
// says unfinished. REQUIRES: as readWorkMark.
void requireFinishedWork(const std::filesystem::path& dir, std::string_view operation);

}  // namespace dbhost::store
