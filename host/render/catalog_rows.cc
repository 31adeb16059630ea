#include "render/catalog_rows.h"

#include <filesystem>

#include "dbhost/error.h"
#include "store/work_state.h"

namespace dbhost::render {

namespace {

// The kinds a field shown may have in the table: alpha of any width, and
// for a number any numeric type (a count may be kept as an integer).
bool compatible(const FieldType& shown, const FieldType& stored) {
  if (shown.kind == TypeKind::Alpha) return stored.kind == TypeKind::Alpha;
  if (shown.kind == TypeKind::Number) return stored.kind == TypeKind::Number || stored.kind == TypeKind::Integer;
  return shown.kind == stored.kind;
}

}  // namespace

long long scanReportTable(store::Catalog& catalog, const ReportDefinition& definition, const TableDef& table,
                          const std::function<void(const std::vector<Value>&)>& visit,
                          const std::function<void(long long records)>& counted) {
  const std::string operation = "print " + definition.name;
  // The tables are made by a run of another object: say which, rather than
  // only that a table is missing.
  const std::string runFirst =
      definition.madeBy.empty() ? "" : ": run `dbhost run " + definition.madeBy + "` first";
  if (!definition.madeBy.empty() && !catalog.aliases().find("WORK"))
    throw Error(operation + ": there is no working directory yet (alias WORK)" + runFirst +
                ", or give --set workdir=DIR");
  const store::TableLocation location = catalog.resolve(table.name, "WORK");
  catalog.lockForRead(location);
  // The tables of a run that did not finish are a mix of two runs' tables;
  // a run leaves its mark in the store it writes.
  const store::FolderStore& folder = catalog.folderOf(location, operation);
  store::requireFinishedWork(location.store(), operation);
  if (!std::filesystem::exists(folder.fileOf(location.name())))
    throw Error(operation + ": table " + table.name + " is not in " + location.store().where() +
                (runFirst.empty() ? "" : runFirst + " (or give --set workdir=DIR for another mailing)"));
  const Schema schema = catalog.schema(location);
  std::vector<std::string> fields;  // the stored name of each field shown; empty: not in the table
  for (const FieldShown& shown : table.fields) {
    const int at = findField(schema, shown.name);
    if (at < 0 && shown.optional) {
      fields.emplace_back();
      continue;
    }
    if (at < 0) throw Error(operation + ": table " + table.name + " has no field " + shown.name);
    const Field& stored = schema[static_cast<std::size_t>(at)];
    if (shown.position != 0 && at + 1 != shown.position)
      throw Error(operation + ": table " + table.name + ": field " + shown.name + " is at position " +
                  std::to_string(at + 1) + ", the report expects " + std::to_string(shown.position));
    if (!compatible(shown.type, stored.type))
      throw Error(operation + ": table " + table.name + ": field " + shown.name + " is of type " +
                  stored.type.notation() + ", the report expects " + shown.type.notation());
    fields.push_back(stored.name);
  }
  std::unique_ptr<Cursor> cursor = catalog.openCursor(location, ":WORK:" + table.name);
  if (counted) counted(cursor->recordCount());
  long long records = 0;
  std::vector<Value> values(fields.size());
  cursor->scan([&](Cursor& record) {
    for (std::size_t i = 0; i < fields.size(); ++i) values[i] = fields[i].empty() ? Value() : record.get(fields[i]);
    visit(values);
    ++records;
  });
  cursor->close();
  return records;
}

void readReportTables(store::Catalog& catalog, const ReportDefinition& definition, MemoryRowSource& rows) {
  for (const TableDef& table : definition.tables) {
    TableRows read;
    for (const FieldShown& shown : table.fields) read.fields.push_back(shown.name);
    scanReportTable(catalog, definition, table, [&](const std::vector<Value>& values) { read.rows.push_back(values); });
    rows.add(table.name, std::move(read));
  }
}

}  // namespace dbhost::render
