// Parsing of table names (see table_name.h).
#include "store/table_name.h"

#include "common/ascii.h"
#include "dbhost/error.h"
#include "dbhost/field_type.h"

namespace dbhost::store {

namespace {

// Leaves room under the usual 255-byte limit for the staging suffix.
constexpr size_t kMaxFileName = 200;

void validateFilePart(std::string_view file, std::string_view whole) {
  const std::string shown = "table name \"" + std::string(whole) + "\"";
  if (file.empty()) throw Error(shown + " has no file name");
  if (file == "." || file == "..") throw Error(shown + ": \"" + std::string(file) + "\" is not a file name");
  if (file.front() == '.') throw Error(shown + ": a table's file name cannot begin with '.'");
  if (file.size() > kMaxFileName) throw Error(shown + " is too long");
  for (char c : file) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') throw Error(shown + ": the file part must be a plain file name, without a path");
    if (c == ':') throw Error(shown + ": the file part cannot hold ':'");
    if (u < 0x20 || u == 0x7F) throw Error(shown + " holds a control character");
  }
}

}  // namespace

void validateAliasName(std::string_view name) {
  if (name.empty() || name.size() > 32) {
    throw Error("alias name \"" + std::string(name) + "\" must be 1 to 32 letters, digits or '_'");
  }
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) throw Error("alias name \"" + std::string(name) + "\" must be 1 to 32 letters, digits or '_'");
  }
}

TableName parseTableName(std::string_view text, bool allowBare) {
  if (text.find('\0') != std::string_view::npos) throw Error("a table name cannot hold a NUL character");
  TableName name;
  std::string_view file = text;
  if (!text.empty() && text.front() == ':') {
    const size_t second = text.find(':', 1);
    if (second == std::string_view::npos) {
      throw Error("table name \"" + std::string(text) + "\" must be :ALIAS:FILE");
    }
    const std::string_view alias = text.substr(1, second - 1);
    try {
      validateAliasName(alias);
    } catch (const Error& e) {
      throw Error("table name \"" + std::string(text) + "\": " + e.what());
    }
    name.alias = common::upperAscii(alias);
    file = text.substr(second + 1);
  } else if (!allowBare) {
    throw Error("table name \"" + std::string(text) + "\" must be :ALIAS:FILE");
  }
  validateFilePart(file, text);
  name.file = common::upperAscii(file);
  const std::string_view ending = ".DB";
  if (name.file.size() < ending.size() || name.file.compare(name.file.size() - ending.size(), ending.size(), ending) != 0) {
    name.file += ending;
  }
  return name;
}

TableName parseTableArgument(std::string_view text) {
  if (!text.empty() && text.front() == ':') return parseTableName(text);
  if (text.empty()) throw Error("a table is named :ALIAS:FILE or by a file path; the name is empty");
  if (text.find('\0') != std::string_view::npos) throw Error("a table path cannot hold a NUL character");
  TableName name;
  name.path = std::string(text);
  return name;
}

}  // namespace dbhost::store
