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

constexpr std::string_view kUnfinished = "unfinished";
constexpr std::string_view kFinished = "finished";
// A mark is one short line; anything longer is not one.
constexpr std::streamsize kMarkLimit = 256;

bool isWord(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
    if (!letter) return false;
  }
  return true;
}

}  // namespace

WorkMark readWorkMark(const fs::path& dir) {
  const fs::path file = dir / kWorkMarkFile;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    throw Error("cannot read the work mark " + file.string() + ": " + std::strerror(errno));
  }
  const std::string notOurs =
      "the folder " + dir.string() + " holds a file " + kWorkMarkFile +
      " that is not a work mark of dbhost: remove it, then run the script that makes the folder's tables again";
  if (!S_ISREG(st.st_mode) || st.st_size > kMarkLimit) throw Error(notOurs);
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) throw Error("cannot read the work mark " + file.string());
  if (text.empty() || text.back() != '\n') throw Error(notOurs);
  text.pop_back();
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) throw Error(notOurs);
  const std::string_view state = std::string_view(text).substr(0, space);
  const std::string_view work = std::string_view(text).substr(space + 1);
  if (!isWord(work)) throw Error(notOurs);
  if (state == kUnfinished) return {WorkState::Unfinished, std::string(work)};
  if (state == kFinished) return {WorkState::Finished, std::string(work)};
  throw Error(notOurs);
}

void writeWorkMark(const fs::path& dir, WorkState state, std::string_view work, file::FileSystem& files) {
  if (state == WorkState::None || !isWord(work)) throw Error("a work mark names a state and a script");
  const std::string line = std::string(state == WorkState::Unfinished ? kUnfinished : kFinished) + " " +
                           std::string(work) + "\n";
  file::StagedFile staged(files, dir / kWorkMarkFile);
  staged.out().writeAll(line);
  staged.commit();
}

bool removeWorkMark(const fs::path& dir, file::FileSystem& files) {
  const fs::path file = dir / kWorkMarkFile;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return false;
  files.remove(file);
  files.syncDirectoryOf(file);
  return true;
}

void requireFinishedWork(const fs::path& dir, std::string_view operation) {
  WorkMark mark;
  try {
    mark = readWorkMark(dir);
  } catch (const Error& e) {
    throw Error(std::string(operation) + ": " + e.what());
  }
  if (mark.state != WorkState::Unfinished) return;
  throw Error(std::string(operation) + ": the last " + mark.work + " in " + dir.string() +
              " did not finish: run it again (dbhost run " + mark.work + " --set workdir=" + dir.string() + ")");
}

}  // namespace dbhost::store
