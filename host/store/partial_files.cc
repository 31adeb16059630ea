// Partial files of tables being made (see partial_files.h).
#include "store/partial_files.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "dbhost/error.h"
#include "file/temporary_files.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".partial";
constexpr std::array<std::string_view, 4> kEndings = {"", "-journal", "-wal", "-shm"};

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string partialName(const std::string& target, pid_t pid) {
  return "." + target + "." + std::to_string(pid) + std::string(kSuffix);
}

pid_t partialOwner(const std::string& entry, const std::string& target) {
  for (std::string_view ending : kEndings) {
    std::string_view name(entry);
    if (!endsWith(name, ending)) continue;
    name.remove_suffix(ending.size());
    if (!endsWith(name, kSuffix) || name.size() < 2 || name.front() != '.') continue;
    name.remove_suffix(kSuffix.size());
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < 2) continue;  // ".X." at least
    const std::string_view digits = name.substr(dot + 1);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    if (!target.empty() && name.substr(1, dot - 1) != target) continue;
    return static_cast<pid_t>(std::stol(std::string(digits)));
  }
  return 0;
}

bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

void removeDeadPartials(const fs::path& dir, file::FileSystem& files) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t owner = partialOwner(it->path().filename().string());
    if (owner == 0 || owner == ::getpid() || !processIsGone(owner)) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    try {
      files.remove(it->path());
    } catch (const Error&) {
    }
  }
  file::removeDeadTemporaries(dir, files);
}

}  // namespace dbhost::store
