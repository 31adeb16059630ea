// The object path: the folders where the host finds scripts (NAME.so) and
// report definitions (NAME.toml) by object name.
//
// The order is the folders given with --objects, in the order given, then
// one default folder: the build's objects folder for the program of a build
// tree, the install's objects folder (<libdir>/dbhost/objects) for an
// installed program, found from where the program itself is
// (/proc/self/exe), so that an install moved by `cmake --install --prefix`
// or DESTDIR finds its own objects; never from the current directory. An
// installed program never looks into a build tree and a build's program
// never loads an installed plug-in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dbhost::app {

enum class ProgramKind { BuildTree, Installed };

class ObjectPath {
 public:
  ObjectPath(std::vector<std::filesystem::path> folders, ProgramKind kind);

  // The default folder searched after the --objects folders.
  static std::filesystem::path defaultFolder(ProgramKind kind);

  // The file of object `name` with `extension` (".so", ".toml"). Object
  // names are plain: letters, digits, '_' and '-'; the file is looked up as
  // given, then upper case. Throws dbhost::Error naming the folders searched.
  std::filesystem::path find(std::string_view name, std::string_view extension, std::string_view kind) const;

  // The objects with `extension` in the folders, by name in upper case,
  // each once, in the order found (folder by folder, by name within one).
  std::vector<std::string> names(std::string_view extension) const;

  const std::vector<std::filesystem::path>& folders() const { return folders_; }

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace dbhost::app
