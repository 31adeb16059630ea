#include "app/object_path.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "common/ascii.h"
#include "dbhost/error.h"

namespace dbhost::app {

namespace {

namespace fs = std::filesystem;

bool isObjectName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-';
  });
}

void validateObjectName(std::string_view name) {
  if (!isObjectName(name)) {
    throw Error("\"" + std::string(name) + "\" is not an object name: use letters, digits, '_' and '-'");
  }
}

// The folder of the running program, from the kernel's link to it (which
// names the file itself, through any symbolic link it was started by);
// empty when it cannot be read.
fs::path programFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !self.is_absolute()) return {};
  return self.parent_path();
}

}  // namespace

ObjectPath::ObjectPath(std::vector<std::filesystem::path> folders, ProgramKind kind) : folders_(std::move(folders)) {
  folders_.push_back(defaultFolder(kind));
}

std::filesystem::path ObjectPath::defaultFolder(ProgramKind kind) {
  if (kind == ProgramKind::BuildTree) return DBHOST_BUILD_OBJECTS;
  // The install's folder, where it lies from the installed program
  // (DBHOST_INSTALL_OBJECTS_FROM_BIN, "../lib/dbhost/objects"); the
  // configured place when the program's own cannot be read or the install
  // put the objects at a fixed place.
  const fs::path fromProgram = DBHOST_INSTALL_OBJECTS_FROM_BIN;
  if (fromProgram.is_absolute()) return fromProgram;
  const fs::path folder = programFolder();
  if (folder.empty()) return DBHOST_INSTALL_OBJECTS;
  return (folder / fromProgram).lexically_normal();
}

std::vector<std::string> ObjectPath::names(std::string_view extension) const {
  std::vector<std::string> found;
  std::set<std::string> seen;
  for (const auto& folder : folders_) {
    std::vector<std::string> here;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& file = it->path();
      if (file.extension() != extension) continue;
      const std::string name = file.stem().string();
      std::error_code regular;
      if (!isObjectName(name) || !fs::is_regular_file(file, regular)) continue;
      here.push_back(common::upperAscii(name));
    }
    std::sort(here.begin(), here.end());
    for (auto& name : here)
      if (seen.insert(name).second) found.push_back(std::move(name));
  }
  return found;
}

std::filesystem::path ObjectPath::find(std::string_view name, std::string_view extension,
                                       std::string_view kind) const {
  validateObjectName(name);
  const std::string upperName = common::upperAscii(name);
  for (const auto& folder : folders_) {
    for (const auto& candidate : {std::string(name), upperName}) {
      auto file = folder / (candidate + std::string(extension));
      std::error_code ec;
      if (std::filesystem::is_regular_file(file, ec)) return file;
    }
  }
  std::string searched;
  for (const auto& folder : folders_) searched += (searched.empty() ? "" : ", ") + folder.string();
  std::string there;
  for (const auto& object : names(extension)) there += (there.empty() ? "" : ", ") + object;
  throw Error("no " + std::string(kind) + " named " + std::string(name) + " (searched " + searched + ")" +
              (there.empty() ? "" : "; the " + std::string(kind) + "s there: " + there));
}

}  // namespace dbhost::app
