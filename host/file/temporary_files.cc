// Temporaries beside a target and the removal of dead ones (see
// temporary_files.h).
#include "file/temporary_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

#include "dbhost/error.h"

namespace dbhost::file {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".tmp";

// Field 22 of /proc/PID/stat, the process's start time; 0 when unreadable.
unsigned long long startTimeOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The command name (field 2) is in parentheses and may hold anything:
  // the fields are counted from the last ')', which ends it.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int number = 3; number <= 22; ++number) {
    if (!(fields >> field)) return 0;
  }
  unsigned long long start = 0;
  const auto [end, failed] = std::from_chars(field.data(), field.data() + field.size(), start);
  return failed == std::errc() && end == field.data() + field.size() ? start : 0;
}

template <typename Number>
bool readNumber(std::string_view text, Number& number) {
  if (text.empty() || text.size() > 20) return false;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), number);
  return failed == std::errc() && end == text.data() + text.size();
}

}  // namespace

TemporaryOwner thisProcess() {
  const pid_t pid = ::getpid();
  return {pid, startTimeOf(pid)};
}

std::string temporaryName(const fs::path& target, const TemporaryOwner& owner, std::string_view unique) {
  return "." + target.filename().string() + "." + std::to_string(owner.pid) + "-" + std::to_string(owner.start) + "." +
         std::string(unique) + std::string(kSuffix);
}

std::optional<TemporaryOwner> temporaryOwner(std::string_view entry) {
  if (entry.size() <= 1 + kSuffix.size() || entry.front() != '.' || !entry.ends_with(kSuffix)) return std::nullopt;
  std::string_view name = entry.substr(1, entry.size() - 1 - kSuffix.size());  // TARGET.<owner>.<unique>
  const std::size_t uniqueDot = name.rfind('.');
  if (uniqueDot == std::string_view::npos || uniqueDot + 1 == name.size()) return std::nullopt;
  name = name.substr(0, uniqueDot);
  const std::size_t ownerDot = name.rfind('.');
  if (ownerDot == std::string_view::npos || ownerDot == 0) return std::nullopt;  // a target name at least
  const std::string_view token = name.substr(ownerDot + 1);
  const std::size_t dash = token.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  TemporaryOwner owner;
  if (!readNumber(token.substr(0, dash), owner.pid) || owner.pid <= 0 || !readNumber(token.substr(dash + 1), owner.start))
    return std::nullopt;
  return owner;
}

bool ownerIsAlive(const TemporaryOwner& owner) {
  if (::kill(owner.pid, 0) != 0 && errno == ESRCH) return false;
  const unsigned long long start = startTimeOf(owner.pid);
  // Without both start times the number alone decides: a live process of
  // that number is taken for the owner.
  return owner.start == 0 || start == 0 || start == owner.start;
}

void removeFolderOfFiles(const fs::path& dir, FileSystem& files) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    try {
      files.remove(it->path());
    } catch (const Error&) {
    }
  }
  files.removeFolder(dir);
}

int removeDeadTemporaries(const fs::path& dir, FileSystem& files) {
  const pid_t self = ::getpid();
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = temporaryOwner(it->path().filename().native());
    if (!owner || owner->pid == self || ownerIsAlive(*owner)) continue;
    // The lock decides where the process table cannot: a writer in another
    // PID namespace holds it while it writes.
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      try {
        if (S_ISDIR(st.st_mode)) {
          removeFolderOfFiles(it->path(), files);
        } else {
          files.remove(it->path());
        }
        ++removed;
      } catch (const Error&) {
      }
    }
    ::close(fd);
  }
  return removed;
}

void removeDeadTemporariesBeside(const fs::path& target, FileSystem& files) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
  removeDeadTemporaries(target.parent_path(), files);
}

}  // namespace dbhost::file
