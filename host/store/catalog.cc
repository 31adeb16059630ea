// The table service (see catalog.h).
#include "store/catalog.h"

#include "common/ascii.h"
#include "dbhost/error.h"
#include "store/table_name.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

std::string undefinedAlias(std::string_view table, const std::string& alias) {
  std::string text = "table " + std::string(table) + ": alias " + alias + " is not defined: ";
  if (alias == "WORK") {
    return text + "run `dbhost run MAILPREP --set workdir=DIR` (which defines it) or `dbhost alias WORK DIR`";
  }
  return text + "define it with `dbhost alias " + alias + " DIR`";
}

// The folder of alias `alias`, or nothing when it is undefined. Throws,
// naming `subject` ("table :SRV:MAIL.DB"), for an alias of a kind of store
// this build does not have.
std::optional<fs::path> aliasFolder(const AliasRegistry& aliases, const std::string& subject, std::string_view alias) {
  std::optional<fs::path> dir = aliases.find(alias);
  if (dir && storeKindOf(dir->string()) == StoreKind::Server) {
    throw Error(subject + ": alias " + std::string(alias) + " is a server alias, " + kNoServerStores);
  }
  return dir;
}

}  // namespace

Catalog::Catalog(AliasRegistry& aliases, file::FileSystem& files, std::unique_ptr<FolderWays> ways)
    : ways_(std::move(ways)),
      aliases_(aliases),
      files_(files),
      services_{locks_, groups_, schemas_, *ways_, files_} {
  locks_.shareBetweenCommands(aliases_.privDir());
}

FolderStore& Catalog::folderAt(const fs::path& dir) const {
  MutexLock lock(foldersMutex_);
  std::unique_ptr<FolderStore>& folder = folders_[dir];
  if (!folder) folder = std::make_unique<FolderStore>(dir, services_);
  return *folder;
}

TableLocation Catalog::resolve(std::string_view table, std::string_view defaultAlias, bool allowPath) const {
  const TableName name = allowPath ? parseTableArgument(table) : parseTableName(table, /*allowBare=*/true);
  if (name.isPath()) {
    // A table file is named in upper case, and found whatever the case of
    // its name: "work/names.db" is work/NAMES.DB, or work/names.db if that
    // is there.
    const fs::path path(name.path);
    FolderStore& folder = folderAt(path.parent_path());
    if (!path.has_filename()) return TableLocation(folder, "", std::string(table));
    return TableLocation(folder, folder.locate(common::upperAscii(path.filename().string())), std::string(table));
  }
  const std::string alias = name.alias.empty() ? common::upperAscii(defaultAlias) : name.alias;
  const std::optional<fs::path> dir = aliasFolder(aliases_, "table " + std::string(table), alias);
  if (!dir) throw Error(undefinedAlias(table, alias));
  FolderStore& folder = folderAt(*dir);
  return TableLocation(folder, folder.locate(name.file), std::string(table));
}

bool Catalog::isTable(std::string_view table) const {
  const TableName name = parseTableName(table, /*allowBare=*/true);
  const std::optional<fs::path> dir =
      aliasFolder(aliases_, "table " + std::string(table), name.alias.empty() ? "WORK" : name.alias);
  return dir && folderAt(*dir).exists(name.file);
}

FolderStore* Catalog::folderOfAlias(std::string_view alias, std::string_view operation) const {
  const std::optional<fs::path> dir = aliasFolder(aliases_, std::string(operation), alias);
  return dir ? &folderAt(*dir) : nullptr;
}

FolderStore& Catalog::folderOf(const TableLocation& table, std::string_view operation) const {
  FolderStore* folder = table.store().folder();
  if (folder == nullptr) {
    throw Error(std::string(operation) + " " + table.displayName() + ": the table is not a file in a folder; " +
                kNoServerStores);
  }
  return *folder;
}

fs::path Catalog::resolveFile(std::string_view table, std::string_view defaultAlias) const {
  const TableLocation location = resolve(table, defaultAlias);
  return folderOf(location, "attach").fileOf(location.name());
}

TableLocation Catalog::locationOfFile(const fs::path& file, std::string displayName) const {
  std::string name = file.filename().string();
  if (displayName.empty()) displayName = name;
  return TableLocation(folderAt(file.parent_path()), std::move(name), std::move(displayName));
}

Schema Catalog::checkedSchema(const fs::path& file) const {
  return folderAt(file.parent_path()).schema(file.filename().string(), /*checkValues=*/true);
}

void Catalog::rememberWritten(const fs::path& file, const Schema& schema, bool valuesChecked) const {
  folderAt(file.parent_path()).rememberWritten(file.filename().string(), schema, valuesChecked);
}

void Catalog::lockForRead(const fs::path& dir) const {
  groups_.commitAll();
  locks_.forRead(dir);
}

void Catalog::lockForWrite(const fs::path& dir) const {
  groups_.commitAll();
  locks_.forWrite(dir);
}

}  // namespace dbhost::store
