// The work mark of a table folder (see work_mark.h).
#include "store/work_mark.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "dbhost/error.h"
#include "file/staged_file.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

// A mark is one short line; anything longer is not one.
constexpr std::streamsize kMarkLimit = 256;

}  // namespace

// Accepts one shape only: state word, one space, script name, newline, so "finished mailing\n"
// gives {Finished, "mailing"}. With no file the default mark is returned, its state None.
WorkMark readWorkMark(const fs::path& dir) {
  const fs::path file = dir / kWorkMarkFile;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is not followed: it fails the regular-file
  // test below and is refused.
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    throw Error("cannot read the work mark " + file.string() + ": " + std::strerror(errno));
  }
  const std::string notOurs =
      "the folder " + dir.string() + " holds a file " + kWorkMarkFile +
      " that is not a work mark of dbhost: remove it, then run the script that makes the folder's tables again";
  // Tested before the open: opening a FIFO could block, and the limit bounds what is read into
  // memory.
  if (!S_ISREG(st.st_mode) || st.st_size > kMarkLimit) throw Error(notOurs);
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) throw Error("cannot read the work mark " + file.string());
  if (text.empty() || text.back() != '\n') throw Error(notOurs);
  text.pop_back();
  // Splits at the first space; a second one lands in the name, where isWorkName refuses it.
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) throw Error(notOurs);
  const std::string_view state = std::string_view(text).substr(0, space);
  const std::string_view work = std::string_view(text).substr(space + 1);
  const WorkState named = workStateOf(state);
  if (!isWorkName(work) || named == WorkState::None) throw Error(notOurs);
  return {named, std::string(work)};
}

void writeWorkMark(const fs::path& dir, WorkState state, std::string_view work, file::FileSystem& files) {
  // Holds the writer to what readWorkMark accepts. The longest line, "unfinished " with a
  // 64-character name and the newline, is 76 bytes, well under kMarkLimit.
  if (state == WorkState::None || !isWorkName(work)) throw Error("a work mark names a state and a script");
  const std::string line = std::string(workStateWord(state)) + " " + std::string(work) + "\n";
  file::StagedFile staged(files, dir / kWorkMarkFile);
  staged.out().writeAll(line);
  staged.commit();
}

bool removeWorkMark(const fs::path& dir, file::FileSystem& files) {
  const fs::path file = dir / kWorkMarkFile;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link under this name still counts as
  // present and is removed.
  if (!fs::exists(fs::symlink_status(file, ec))) return false;
  files.remove(file);
  files.syncDirectoryOf(file);
  return true;
}

}  // namespace dbhost::store
