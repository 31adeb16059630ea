// The aliases of a session, kept in the host's private directory so that
// separate commands form one session. PRIV is always defined and names the
// private directory itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dbhost::store {

class AliasRegistry {
 public:
  // REQUIRES: `privDir` exists or can be made (it is made).
  explicit AliasRegistry(std::filesystem::path privDir);

  const std::filesystem::path& privDir() const { return privDir_; }

  // Defines or redefines alias `name` (case-insensitive) of `type`
  // ("Standard") at `dir`, stored as an absolute path. Throws dbhost::Error
  // when the name or type is invalid or the directory does not exist.
  void add(std::string_view name, std::string_view type, const std::filesystem::path& dir);

  // The directory of alias `name`, or nothing when it is not defined.
  std::optional<std::filesystem::path> find(std::string_view name) const;

 private:
  std::filesystem::path privDir_;
  std::filesystem::path file_;  // privDir/aliases, one "NAME\tTYPE\tPATH" line each
};

}  // namespace dbhost::store
