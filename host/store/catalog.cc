// The table service (see catalog.h).
#include "store/catalog.h"

#include <unistd.h>

#include <optional>

#include "common/ascii.h"
#include "dbhost/error.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_cursor.h"
#include "store/table_format.h"
#include "store/table_name.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

fs::path directoryOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

std::string nameOf(const fs::path& file) { return file.filename().string(); }

// `dir`/`file`, or an existing file whose name differs from `file` only in
// case (a table copied in under a lower-case name is still found). An empty
// `dir` is the current directory, and the name is returned without one.
fs::path findFile(const fs::path& dir, const std::string& file) {
  fs::path exact = dir / file;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path found = it->path().filename();
    if (sameName(found.string(), file)) return dir / found;
  }
  return exact;
}

std::string undefinedAlias(std::string_view table, const std::string& alias) {
  std::string text = "table " + std::string(table) + ": alias " + alias + " is not defined: ";
  if (alias == "WORK") {
    return text + "run `dbhost run MAILPREP --set workdir=DIR` (which defines it) or `dbhost alias WORK DIR`";
  }
  return text + "define it with `dbhost alias " + alias + " DIR`";
}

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

}  // namespace

// The file's identity is taken before it is read: should it change while
// read, the next look misses and reads it again.
Catalog::OpenTable Catalog::openTable(const fs::path& file, std::string_view displayName, std::string_view operation,
                                      bool checkValues) const {
  requireTable(file, operation);
  const bool writable = canWrite(file);
  const std::optional<SchemaCache::Identity> identity = SchemaCache::identify(file);
  std::optional<SchemaCache::Known> known = identity ? schemas_.find(file, *identity) : std::nullopt;
  OpenTable table{Database(file, writable ? Database::Mode::ReadWrite : Database::Mode::ReadOnly), {}};
  if (!known) known = SchemaCache::Known{readSchema(table.db, displayName), false};
  if (checkValues && !known->valuesChecked) {
    checkStoredValues(table.db, known->schema, displayName);
    known->valuesChecked = true;
  }
  if (identity) schemas_.remember(file, *identity, *known);
  table.schema = std::move(known->schema);
  return table;
}

Catalog::Catalog(AliasRegistry& aliases, file::FileSystem& files, std::unique_ptr<FolderWays> ways)
    : ways_(std::move(ways)), aliases_(aliases), files_(files) {
  locks_.shareBetweenCommands(aliases_.privDir());
}

void Catalog::lockForRead(const fs::path& dir) const {
  groups_.commitAll();
  locks_.forRead(dir);
}

void Catalog::lockForWrite(const fs::path& dir) const {
  groups_.commitAll();
  locks_.forWrite(dir);
}

fs::path Catalog::resolve(std::string_view table, std::string_view defaultAlias, bool allowPath) const {
  const TableName name = allowPath ? parseTableArgument(table) : parseTableName(table, /*allowBare=*/true);
  if (name.isPath()) {
    // A table file is named in upper case, and found whatever the case of
    // its name: "work/names.db" is work/NAMES.DB, or work/names.db if that
    // is there.
    const fs::path path(name.path);
    if (!path.has_filename()) return path;
    return findFile(path.parent_path(), common::upperAscii(path.filename().string()));
  }
  const std::string alias = name.alias.empty() ? common::upperAscii(defaultAlias) : name.alias;
  const auto dir = aliases_.find(alias);
  if (!dir) {
    throw Error(undefinedAlias(table, alias));
  }
  return findFile(*dir, name.file);
}

bool Catalog::isTable(std::string_view table) const {
  const TableName name = parseTableName(table, /*allowBare=*/true);
  const auto dir = aliases_.find(name.alias.empty() ? "WORK" : name.alias);
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) return false;
  // A table that is not there needs no lock to say so: a folder only looked
  // into (a mistyped workdir) is left without a lock file.
  if (!fs::is_regular_file(findFile(*dir, name.file), ec)) return false;
  DirectoryLocks::Operation operation(locks_);
  lockForRead(*dir);
  return fs::is_regular_file(findFile(*dir, name.file), ec);
}

Schema Catalog::schema(const fs::path& file) const { return knownSchema(file, /*checkValues=*/false); }

Schema Catalog::checkedSchema(const fs::path& file) const { return knownSchema(file, /*checkValues=*/true); }

Schema Catalog::knownSchema(const fs::path& file, bool checkValues) const {
  DirectoryLocks::Operation operation(locks_);
  lockForRead(directoryOf(file));
  const std::optional<SchemaCache::Identity> identity = SchemaCache::identify(file);
  if (identity) {
    const std::optional<SchemaCache::Known> known = schemas_.find(file, *identity);
    if (known && (known->valuesChecked || !checkValues)) return known->schema;
  }
  return openTable(file, nameOf(file), "structure of", checkValues).schema;
}

void Catalog::rememberWritten(const fs::path& file, const Schema& schema, bool valuesChecked) const {
  if (const std::optional<SchemaCache::Identity> identity = SchemaCache::identify(file)) {
    schemas_.remember(file, *identity, SchemaCache::Known{schema, valuesChecked});
  }
}

void Catalog::create(const fs::path& file, const Schema& schema) {
  try {
    validateSchema(schema);
    DirectoryLocks::Operation operation(locks_);
    lockForWrite(directoryOf(file));
    StagedTable staged(file, schema, StagedTable::Writer::Plain, files_);
    staged.commit();
    rememberWritten(file, schema, /*valuesChecked=*/true);  // it holds none
  } catch (const Error& e) {
    throw Error("create " + nameOf(file) + ": " + e.what());
  }
}

void Catalog::remove(const fs::path& file) {
  DirectoryLocks::Operation operation(locks_);
  lockForWrite(directoryOf(file));
  requireTable(file, "delete");
  // The table file goes first: a journal left without its file is harmless
  // (the next table made under this name settles it), a file without its
  // journal is not.
  // Held open while its name goes: the disposal's thread frees it, as it
  // frees the files that tables made anew replace.
  const int old = ReplacedFiles::hold(file);
  try {
    files_.remove(file);
  } catch (const Error& e) {
    if (old >= 0) ::close(old);
    throw Error("delete " + nameOf(file) + ": " + e.what());
  }
  if (old >= 0) ways_->replacedFiles().release(old);
  for (const char* side : {"-journal", "-wal", "-shm"}) {
    try {
      files_.remove(fs::path(file.string() + side));
    } catch (const Error&) {
    }
  }
}

void Catalog::sort(const fs::path& file, const std::vector<std::string>& fields) {
  const std::string name = nameOf(file);
  if (fields.empty()) throw Error("sort " + name + ": no field to sort on");
  DirectoryLocks::Operation operation(locks_);
  lockForWrite(directoryOf(file));
  Schema schema;
  {
    OpenTable source = openTable(file, name, "sort");
    schema = std::move(source.schema);
  }
  // The sort moves records without reading their values: the sorted file's
  // values are checked when its unsorted ones were.
  const std::optional<SchemaCache::Identity> before = SchemaCache::identify(file);
  const std::optional<SchemaCache::Known> known = before ? schemas_.find(file, *before) : std::nullopt;
  ways_->sort(file, schema, fields, files_);
  rememberWritten(file, schema, known && known->valuesChecked);
}

std::unique_ptr<Cursor> Catalog::openCursor(const fs::path& file, std::string displayName) {
  const fs::path dir = directoryOf(file);
  // A cursor in the private directory keeps it only while opening: its
  // reads are whole tables that other commands replace by renaming.
  DirectoryLocks::Operation operation(locks_);
  lockForRead(dir);
  OpenTable table = openTable(file, displayName, "open a cursor on");
  const bool writable = canWrite(file);
  return std::make_unique<TableCursor>(std::move(table.db), std::move(table.schema), std::move(displayName), locks_,
                                       groups_, dir, writable, ways_->cursorAids(cursorMaps_));
}

}  // namespace dbhost::store
