// Table names: ":ALIAS:FILE" or, on the command line only, a file path.
#pragma once

#include <string>
#include <string_view>

namespace dbhost::store {

struct TableName {
  std::string alias;  // upper case; empty for a path or a bare name
  std::string file;   // for the alias form: the file name in upper case
  std::string path;   // for the path form: the path as given
  bool isPath() const { return !path.empty(); }
};

// Parses ":ALIAS:FILE". A bare "FILE" (no alias) is allowed when
// `allowBare` and leaves `alias` empty. The file part must be a plain file
// name: a path separator, "..", "." or a NUL is an error. A name with no
// ".DB" ending gets one ("MAIL" is "MAIL.DB"). Throws dbhost::Error.
TableName parseTableName(std::string_view text, bool allowBare = false);

// Command-line form: ":ALIAS:FILE", or else a file path (relative or
// absolute) taken as given.
TableName parseTableArgument(std::string_view text);

// Throws dbhost::Error unless `name` is a valid alias name: 1..32 characters
// of letters, digits and '_'.
void validateAliasName(std::string_view name);

}  // namespace dbhost::store
