// The table service (see catalog.h).
#include "store/catalog.h"

#include "common/ascii.h"
#include "dbhost/error.h"
#include "store/server/server_store.h"
#include "store/table_name.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

// Turns a table's name into the store that keeps it and the name it has there, and serves callers
// that work by file path through the same folder stores. A name is parsed, its alias looked up,
// and the kind of the alias's path selects a folder store or a server store. Both kinds are made
// at first use and kept in maps guarded by foldersMutex_, so the references and pointers handed
// out last as long as the catalog. The path-based lock calls commit pending cursor posts before
// they lock.
std::string undefinedAlias(std::string_view table, const std::string& alias) {
  std::string text = "table " + std::string(table) + ": alias " + alias + " is not defined: ";
  if (alias == "WORK") {
    return text + "run `dbhost run MAILPREP --set workdir=DIR` (which defines it) or `dbhost alias WORK DIR`";
  }
  return text + "define it with `dbhost alias " + alias + " DIR`";
}

// The server store of `location`, or null for a folder's table.
server::ServerStore* serverOf(const TableLocation& location) { return location.store().server(); }

// "the table is in server alias SHOP (postgresql://...)"
std::string inServerAlias(const server::ServerStore& store) {
  return "the table is in server alias " + store.alias() + " (" + store.where() + ")";
}

}  // namespace

// services_ refers to members declared before it, so their order in the class matters; `ways` is
// dereferenced here and must not be null.
Catalog::Catalog(AliasRegistry& aliases, file::FileSystem& files, std::unique_ptr<FolderWays> ways)
    : ways_(std::move(ways)),
      aliases_(aliases),
      files_(files),
      services_{locks_, groups_, schemas_, *ways_, files_} {
  // Commands then wait for each other in this directory, up to kSharedWait, where another
  // directory's lock is refused at once or after the wait for readers.
  locks_.shareBetweenCommands(aliases_.privDir());
}

// Defined here because the header only forward-declares ServerStore, and destroying servers_ needs
// the complete type.
Catalog::~Catalog() = default;

FolderStore& Catalog::folderAt(const fs::path& dir) const {
  MutexLock lock(foldersMutex_);
  // Keyed by the path as given: data and ./data get two stores, while their locks meet on one
  // canonical name.
  std::unique_ptr<FolderStore>& folder = folders_[dir];
  if (!folder) folder = std::make_unique<FolderStore>(dir, services_);
  return *folder;
}

TableStore* Catalog::aliasStore(std::string_view alias) const {
  const std::optional<fs::path> path = aliases_.find(alias);
  if (!path) return nullptr;
  // folderAt() takes foldersMutex_ itself, so a folder alias returns before the lock below.
  if (storeKindOf(path->string()) == StoreKind::Folder) return &folderAt(*path);
  const std::string name = common::upperAscii(alias);
  MutexLock lock(foldersMutex_);
  // The address is part of the key: an alias pointed at another address gets a new store, and
  // locations holding the old one stay valid.
  std::unique_ptr<server::ServerStore>& store = servers_[name + '\t' + path->string()];
  if (!store) {
    try {
      store = std::make_unique<server::ServerStore>(name, server::ServerUri::parse(path->string()), groups_);
    } catch (const Error& e) {
      // The lookup above already inserted a null entry; left there, releaseLocks() would call
      // through it.
      servers_.erase(name + '\t' + path->string());
      throw Error("alias " + name + ": " + e.what());
    }
  }
  return store.get();
}

TableLocation Catalog::resolve(std::string_view table, std::string_view defaultAlias, bool allowPath) const {
  const TableName name = allowPath ? parseTableArgument(table) : parseTableName(table, /*allowBare=*/true);
  if (name.isPath()) {
    // A table file is named in upper case, and found whatever the case of
    // its name: "work/names.db" is work/NAMES.DB, or work/names.db if that
    // is there.
    const fs::path path(name.path);
    // For a plain "names.db" the parent path is empty, which the locks take as the current
    // directory.
    FolderStore& folder = folderAt(path.parent_path());
    if (!path.has_filename()) return TableLocation(folder, "", std::string(table));
    return TableLocation(folder, folder.locate(common::upperAscii(path.filename().string())), std::string(table));
  }
  // Upper case also lets a default of "work" match the WORK hint in undefinedAlias().
  const std::string alias = name.alias.empty() ? common::upperAscii(defaultAlias) : name.alias;
  TableStore* store = aliasStore(alias);
  if (!store) throw Error(undefinedAlias(table, alias));
  return TableLocation(*store, store->locate(name.file), std::string(table));
}

bool Catalog::isTable(std::string_view table) const {
  const TableName name = parseTableName(table, /*allowBare=*/true);
  const TableStore* store = aliasStore(name.alias.empty() ? "WORK" : name.alias);
  return store && store->exists(name.file);
}

// Decided from the alias's path alone: no store is made and the address is not parsed.
bool Catalog::isServerAlias(std::string_view alias) const {
  const std::optional<fs::path> path = aliases_.find(alias);
  return path && storeKindOf(path->string()) == StoreKind::Server;
}

void Catalog::releaseLocks() {
  locks_.releaseAll();
  MutexLock lock(foldersMutex_);
  for (auto& [name, store] : servers_) store->releaseWriter();
}

FolderStore& Catalog::folderOf(const TableLocation& table, std::string_view operation) const {
  FolderStore* folder = table.store().folder();
  if (folder == nullptr) {
    const server::ServerStore* server = serverOf(table);
    throw Error(std::string(operation) + " " + table.displayName() + ": " +
                (server ? inServerAlias(*server) + ", where this is not supported in this version"
                        : std::string("the table is not a file in a folder")));
  }
  return *folder;
}

fs::path Catalog::resolveFile(std::string_view table, std::string_view defaultAlias) const {
  const TableLocation location = resolve(table, defaultAlias);
  if (const server::ServerStore* server = serverOf(location)) {
    throw Error(inServerAlias(*server) + "; " + kServerTableNoFile);
  }
  // folder() is not null here, since aliasStore() yields only folder and server stores.
  return location.store().folder()->fileOf(location.name());
}

Catalog::QueryTable Catalog::queryTable(std::string_view table, std::string_view defaultAlias) const {
  const TableLocation location = resolve(table, defaultAlias);
  if (server::ServerStore* server = serverOf(location)) return {fs::path(server->uri().schema()) / location.name(), server};
  return {location.store().folder()->fileOf(location.name()), nullptr};
}

// Unlike resolve(), takes the file name exactly as given, with no upper-casing and no search for
// another spelling.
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
  // Outside an Operation, the shared directory's lock is given back before this returns; another
  // directory stays locked.
  locks_.forRead(dir);
}

// If another command holds the directory's gate, a read lock already held on `dir` is given up
// with the error, so a caller that catches it must lock again before reading.
void Catalog::lockForWrite(const fs::path& dir) const {
  groups_.commitAll();
  locks_.forWrite(dir);
}

}  // namespace dbhost::store
