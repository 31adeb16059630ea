// The object path: the folders where the host finds scripts (NAME.so) and
// report definitions (NAME.toml) by object name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dbhost::app {

class ObjectPath {
 public:
  // `folders` first (from --objects), then the folder beside the running
  // program ("objects" in a build tree), then the build's and the install's
  // plug-in folders.
  explicit ObjectPath(std::vector<std::filesystem::path> folders);

  // The file of object `name` with `extension` (".so", ".toml"). Object
  // names are plain: letters, digits, '_' and '-'; the file is looked up as
  // given, then upper case. Throws dbhost::Error naming the folders searched.
  std::filesystem::path find(std::string_view name, std::string_view extension, std::string_view kind) const;

  const std::vector<std::filesystem::path>& folders() const { return folders_; }

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace dbhost::app
