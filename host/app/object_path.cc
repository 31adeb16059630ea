#include "app/object_path.h"

#include <algorithm>
#include <cctype>

#include "dbhost/error.h"

namespace dbhost::app {

namespace {

void validateObjectName(std::string_view name) {
  const bool plain = !name.empty() && name.size() <= 64 &&
                     std::all_of(name.begin(), name.end(), [](unsigned char c) {
                       return std::isalnum(c) || c == '_' || c == '-';
                     });
  if (!plain) {
    throw Error("\"" + std::string(name) + "\" is not an object name: use letters, digits, '_' and '-'");
  }
}

}  // namespace

ObjectPath::ObjectPath(std::vector<std::filesystem::path> folders, ProgramKind kind) : folders_(std::move(folders)) {
  folders_.push_back(defaultFolder(kind));
}

std::filesystem::path ObjectPath::defaultFolder(ProgramKind kind) {
  return kind == ProgramKind::BuildTree ? DBHOST_BUILD_OBJECTS : DBHOST_INSTALL_OBJECTS;
}

std::filesystem::path ObjectPath::find(std::string_view name, std::string_view extension,
                                       std::string_view kind) const {
  validateObjectName(name);
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  for (const auto& folder : folders_) {
    for (const auto& candidate : {std::string(name), upper}) {
      auto file = folder / (candidate + std::string(extension));
      std::error_code ec;
      if (std::filesystem::is_regular_file(file, ec)) return file;
    }
  }
  std::string searched;
  for (const auto& folder : folders_) searched += (searched.empty() ? "" : ", ") + folder.string();
  throw Error("no " + std::string(kind) + " named " + std::string(name) + " (searched " + searched + ")");
}

}  // namespace dbhost::app
