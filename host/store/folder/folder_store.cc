// A folder of SQLite table files as a store of tables (see folder_store.h).
#include "store/folder/folder_store.h"

#include <unistd.h>

#include <optional>

#include "dbhost/error.h"
#include "store/replaced_files.h"
#include "store/staged_table.h"
#include "store/table_cursor.h"
#include "store/table_format.h"
#include "store/table_name.h"
#include "store/work_mark.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

fs::path directoryOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

std::string nameOf(const fs::path& file) { return file.filename().string(); }

bool canWrite(const fs::path& file) {
  return ::access(file.c_str(), W_OK) == 0 && ::access(directoryOf(file).c_str(), W_OK) == 0;
}

void requireTable(const fs::path& file, std::string_view operation) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    throw Error(std::string(operation) + " " + nameOf(file) + ": the table does not exist in " +
                directoryOf(file).string());
  }
}

// SQLite's files beside a table file: its rollback journal and its log.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

bool isSideFile(std::string_view name) {
  for (const char* side : kSideFiles) {
    if (name.ends_with(side)) return true;
  }
  return false;
}

}  // namespace

// An existing file whose name differs from `name` only in case is the table
// too (a table copied in under a lower-case name is still found).
std::string FolderStore::locate(const std::string& name) const {
  std::error_code ec;
  if (fs::exists(fileOf(name), ec)) return name;
  for (fs::directory_iterator it(directory(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string found = it->path().filename().string();
    if (sameName(found, name)) return found;
  }
  return name;
}

bool FolderStore::exists(const std::string& name) const {
  std::error_code ec;
  if (!fs::is_directory(directory(), ec)) return false;
  // A table that is not there needs no lock to say so: a folder only looked
  // into (a mistyped workdir) is left without a lock file.
  if (!fs::is_regular_file(fileOf(locate(name)), ec)) return false;
  DirectoryLocks::Operation operation(services_.locks);
  lockForRead();
  return fs::is_regular_file(fileOf(locate(name)), ec);
}

std::vector<std::string> FolderStore::list() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(directory(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type;
    if (name.starts_with('.') || isSideFile(name) || !it->is_regular_file(type)) continue;
    names.push_back(name);
  }
  return names;
}

// The file's identity is taken before it is read: should it change while
// read, the next look misses and reads it again.
FolderStore::OpenTable FolderStore::openTable(const fs::path& file, std::string_view displayName,
                                              std::string_view operation, bool checkValues) const {
  requireTable(file, operation);
  const bool writable = canWrite(file);
  const std::optional<SchemaCache::Identity> identity = SchemaCache::identify(file);
  std::optional<SchemaCache::Known> known = identity ? services_.schemas.find(file, *identity) : std::nullopt;
  OpenTable table{Database(file, writable ? Database::Mode::ReadWrite : Database::Mode::ReadOnly), {}};
  if (!known) known = SchemaCache::Known{readSchema(table.db, displayName), false};
  if (checkValues && !known->valuesChecked) {
    checkStoredValues(table.db, known->schema, displayName);
    known->valuesChecked = true;
  }
  if (identity) services_.schemas.remember(file, *identity, *known);
  table.schema = std::move(known->schema);
  return table;
}

void FolderStore::lockForRead() const {
  services_.groups.commitAll();
  services_.locks.forRead(directory());
}

void FolderStore::lockForWrite() const {
  services_.groups.commitAll();
  services_.locks.forWrite(directory());
}

WorkMark FolderStore::workMark() const {
  DirectoryLocks::Operation operation(services_.locks);
  lockForRead();
  return readWorkMark(directory());
}

void FolderStore::markWork(WorkState state, std::string_view work) {
  DirectoryLocks::Operation operation(services_.locks);
  lockForWrite();
  writeWorkMark(directory(), state, work, services_.files);
}

bool FolderStore::clearWorkMark() {
  // No mark, no lock: a clean-up of a folder without one waits for no reader.
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(directory() / kWorkMarkFile, ec))) return false;
  DirectoryLocks::Operation operation(services_.locks);
  lockForWrite();
  return removeWorkMark(directory(), services_.files);
}

Schema FolderStore::schema(const std::string& name, bool checkValues) const {
  const fs::path file = fileOf(name);
  DirectoryLocks::Operation operation(services_.locks);
  lockForRead();
  const std::optional<SchemaCache::Identity> identity = SchemaCache::identify(file);
  if (identity) {
    const std::optional<SchemaCache::Known> known = services_.schemas.find(file, *identity);
    if (known && (known->valuesChecked || !checkValues)) return known->schema;
  }
  return openTable(file, nameOf(file), "structure of", checkValues).schema;
}

void FolderStore::rememberWritten(const std::string& name, const Schema& schema, bool valuesChecked) const {
  const fs::path file = fileOf(name);
  if (const std::optional<SchemaCache::Identity> identity = SchemaCache::identify(file)) {
    services_.schemas.remember(file, *identity, SchemaCache::Known{schema, valuesChecked});
  }
}

void FolderStore::create(const std::string& name, const Schema& schema) {
  const fs::path file = fileOf(name);
  try {
    validateSchema(schema);
    DirectoryLocks::Operation operation(services_.locks);
    lockForWrite();
    StagedTable staged = replace(name, schema);
    staged.commit();
    rememberWritten(name, schema, /*valuesChecked=*/true);  // it holds none
  } catch (const Error& e) {
    throw Error("create " + nameOf(file) + ": " + e.what());
  }
}

void FolderStore::remove(const std::string& name) {
  const fs::path file = fileOf(name);
  DirectoryLocks::Operation operation(services_.locks);
  lockForWrite();
  requireTable(file, "delete");
  // The table file goes first: a journal left without its file is harmless
  // (the next table made under this name settles it), a file without its
  // journal is not.
  // Held open while its name goes: the ways free it in the background, as
  // they free the files that tables made anew replace.
  const int old = ReplacedFiles::hold(file);
  try {
    services_.files.remove(file);
  } catch (const Error& e) {
    if (old >= 0) ::close(old);
    throw Error("delete " + nameOf(file) + ": " + e.what());
  }
  if (old >= 0) services_.ways.replacedFiles().release(old);
  for (const char* side : kSideFiles) {
    try {
      services_.files.remove(fs::path(file.string() + side));
    } catch (const Error&) {
    }
  }
}

void FolderStore::sort(const std::string& name, const std::vector<std::string>& fields) {
  const fs::path file = fileOf(name);
  if (fields.empty()) throw Error("sort " + nameOf(file) + ": no field to sort on");
  DirectoryLocks::Operation operation(services_.locks);
  lockForWrite();
  Schema schema;
  {
    OpenTable source = openTable(file, nameOf(file), "sort");
    schema = std::move(source.schema);
  }
  // The sort moves records without reading their values: the sorted file's
  // values are checked when its unsorted ones were.
  const std::optional<SchemaCache::Identity> before = SchemaCache::identify(file);
  const std::optional<SchemaCache::Known> known = before ? services_.schemas.find(file, *before) : std::nullopt;
  services_.ways.sort(file, schema, fields, services_.files);
  rememberWritten(name, schema, known && known->valuesChecked);
}

std::unique_ptr<Cursor> FolderStore::openCursor(const std::string& name, std::string displayName) {
  const fs::path file = fileOf(name);
  // A cursor in the private directory keeps it only while opening: its
  // reads are whole tables that other commands replace by renaming.
  DirectoryLocks::Operation operation(services_.locks);
  lockForRead();
  OpenTable table = openTable(file, displayName, "open a cursor on");
  const bool writable = canWrite(file);
  return std::make_unique<TableCursor>(std::move(table.db), std::move(table.schema), std::move(displayName),
                                       services_.locks, services_.groups, directoryOf(file), writable,
                                       services_.ways.cursorAids(services_.cursorsSearchWithMaps));
}

}  // namespace dbhost::store
