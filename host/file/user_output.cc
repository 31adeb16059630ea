#include "file/user_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "dbhost/error.h"
#include "file/posix_file_system.h"

namespace dbhost::file {

namespace {

// True when `file` begins as every SQLite database does: a table of the
// host, or another program's database, which an output must not replace.
bool isDatabaseFile(const std::filesystem::path& file) {
  static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  std::ifstream in(file, std::ios::binary);
  char head[sizeof kHeader] = {};
  return in.read(head, sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
}

}  // namespace

OutputPlace outputPlace(const std::filesystem::path& target, Devices devices) {
  OutputPlace place;
  place.file = target;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) throw Error(failureMessage("write", target, errno));
    return place;
  }
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    if (devices == Devices::Refused) throw Error(target.string() + " is a device or pipe: give the name of a file");
    place.device = true;
    return place;
  }
  if (!S_ISREG(st.st_mode)) throw Error(target.string() + " is not a file: give the name of a file to write");
  if (isDatabaseFile(target))
    throw Error(target.string() + " is a table: it is never replaced by an output; give another name");
  place.mode = st.st_mode & 07777;  // the replacement keeps the old file's permissions
  // A link to a file names that file: it is replaced and the link stays.
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) place.file = std::filesystem::canonical(target);
  return place;
}

UserOutput::UserOutput(FileSystem& files, const std::filesystem::path& target, Devices devices) {
  const OutputPlace place = outputPlace(target, devices);
  if (place.device) {
    device_ = files.openDevice(target);
    return;
  }
  mode_ = place.mode;
  staged_ = std::make_unique<StagedFile>(files, place.file);
}

void UserOutput::close() {
  if (device_) {
    device_->close();
  } else {
    staged_->close();
  }
}

void UserOutput::finish() {
  if (device_) {
    device_->close();
  } else {
    if (mode_ != 0) ::chmod(staged_->out().path().c_str(), mode_);
    staged_->commit();
  }
}

}  // namespace dbhost::file
