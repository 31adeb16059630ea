// The aliases of a session, kept in the host's private directory so that
// separate commands form one session. PRIV is always defined and names the
// private directory itself.
//
// The aliases file is read once, when the registry is made (when a command
// starts): what other commands define later never reaches a running one, so
// a run's working directory cannot change under it. add() changes this
// registry's table and saves the one alias into the file under a lock,
// keeping what other commands saved meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file/file_system.h"

namespace dbhost::store {

class AliasRegistry {
 public:
  // REQUIRES: `privDir` exists or can be made (it is made). Reads the
  // aliases file; saves write it through `files`. Throws dbhost::Error when
  // the directory cannot be made.
  explicit AliasRegistry(std::filesystem::path privDir, file::FileSystem& files = file::realFileSystem());

  const std::filesystem::path& privDir() const { return privDir_; }

  // Defines or redefines alias `name` (case-insensitive) of `type`
  // ("Standard") at `dir`, stored as an absolute path, here and in the
  // aliases file; or at a server's address (storeKindOf), stored as given
  // once it reads as one (server/server_uri.h: a schema named, no password
  // in it), without connecting. Throws dbhost::Error, with nothing changed,
  // when the name or type is invalid, the directory does not exist, the
  // address is not one (never repeating it), or the file cannot be written.
  void add(std::string_view name, std::string_view type, const std::filesystem::path& dir);

  // Defines alias `name` for this registry only: find() and list() give it
  // over the file's definition, and the file is not written, so a later
  // command does not see it. Checks and throws as add() does.
  void addForCommand(std::string_view name, std::string_view type, const std::filesystem::path& dir);

  // The directory of alias `name`, or nothing when it is not defined.
  std::optional<std::filesystem::path> find(std::string_view name) const;

  struct Entry {
    std::string name;  // upper case
    std::string type;  // "Standard"
    std::string path;  // absolute
  };

  // Every alias this command sees, PRIV first, then as defined.
  std::vector<Entry> list() const;

 private:
  // Writes `entry` into the aliases file under its lock.
  void save(const Entry& entry) const;

  file::FileSystem& files_;
  std::filesystem::path privDir_;
  std::filesystem::path file_;  // privDir/aliases, one "NAME\tTYPE\tPATH" line each
  std::vector<Entry> entries_;  // as read at the start, with this command's changes
};

// The kind of store an alias's path names: a folder of table files, or a
// schema on a database server ("postgresql://...?schema=S" or
// "postgres://...", the scheme in any case).
enum class StoreKind { Folder, Server };
StoreKind storeKindOf(std::string_view path);

// Why `dir` cannot be a folder of tables, said as what it is: "does not
// exist", "is a file, not a folder", "is a FIFO (a named pipe), not a
// folder", "is a device, not a folder", ...; empty when it is a folder.
std::string folderProblem(const std::filesystem::path& dir);

}  // namespace dbhost::store
