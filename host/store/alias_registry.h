// The aliases of a session, kept in the host's private directory so that
// separate commands form one session. PRIV is always defined and names the
// private directory itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbhost::store {

struct Alias {
  std::string name;  // upper case
  std::string type;  // "Standard"
  std::filesystem::path dir;
};

class AliasRegistry {
 public:
  // REQUIRES: `privDir` exists or can be made (it is made).
  explicit AliasRegistry(std::filesystem::path privDir);

  const std::filesystem::path& privDir() const { return privDir_; }

  // Defines or redefines alias `name` (case-insensitive) of `type`
  // ("Standard") at `dir`, stored as an absolute path. Throws dbhost::Error
  // when the name or type is invalid or the directory does not exist.
  void add(std::string_view name, std::string_view type, const std::filesystem::path& dir);

  // Defines alias `name` for this registry only: find() and list() give it
  // over the file's definition, and the file is not written, so a later
  // command does not see it. Checks and throws as add() does.
  void addForCommand(std::string_view name, std::string_view type, const std::filesystem::path& dir);

  // The directory of alias `name`, or nothing when it is not defined.
  std::optional<std::filesystem::path> find(std::string_view name) const;

  // Every alias, PRIV first, then as defined.
  std::vector<Alias> list() const;

 private:
  std::filesystem::path privDir_;
  std::vector<Alias> commandOnly_;  // from addForCommand()
  std::filesystem::path file_;  // privDir/aliases, one "NAME\tTYPE\tPATH" line each
};

}  // namespace dbhost::store
