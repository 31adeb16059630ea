// exportCsv: a table as CSV, a header row of field names and the records in
// physical order, read through one statement and written through a large
// buffer. Values are read with store::columnValue, except alpha texts, which
// are written as SQLite holds them.
#include <system_error>

#include "dbhost/error.h"
#include "io/csv_writer.h"
#include "io/field_text.h"
#include "io/table_io.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::io {

namespace {

std::string selectSql(const Schema& schema) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < schema.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += store::quoteIdentifier(schema[i].name);
  }
  sql += " FROM " + store::quoteIdentifier(store::kRecordsTable) + " ORDER BY " +
         store::quoteIdentifier(store::kPosColumn);
  return sql;
}

long long exportFrom(store::Catalog& catalog, const std::filesystem::path& table, std::ostream& out) {
  std::filesystem::path dir = table.parent_path();
  if (dir.empty()) dir = ".";
  catalog.lockForRead(dir);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(table, ec)) throw Error("no such table: " + table.string());

  store::Database db(table, store::Database::Mode::ReadOnly);
  const Schema schema = store::readSchema(db, table.filename().string());
  CsvWriter writer(out);
  for (const auto& field : schema) writer.field(field.name);
  writer.endRecord();

  store::Statement select = db.prepare(selectSql(schema));
  std::string text;
  long long records = 0;
  while (select.step()) {
    for (size_t i = 0; i < schema.size(); ++i) {
      const int column = static_cast<int>(i);
      try {
        if (schema[i].type.kind == TypeKind::Alpha && select.columnType(column) == SQLITE_TEXT) {
          // Alpha is stored as its text: written from SQLite's own buffer,
          // once it is found to fit its field, sparing the copies into a
          // Value and back (most of an export).
          const std::string_view stored = select.columnTextView(column);
          const std::string broken = store::brokenAlpha(stored, schema[i].type.width);
          if (!broken.empty()) throw store::BrokenValue(schema[i], broken);
          writer.field(stored);
          continue;
        }
        text.clear();
        appendFieldText(text, store::columnValue(select, column, schema[i]));
      } catch (const store::BrokenValue& broken) {
        throw store::brokenValueError(table.filename().string(), records + 1, broken);
      }
      writer.field(text);
    }
    writer.endRecord();
    ++records;
  }
  writer.flush();
  return records;
}

}  // namespace

long long exportCsv(store::Catalog& catalog, const std::filesystem::path& table, std::ostream& out) {
  try {
    return exportFrom(catalog, table, out);
  } catch (const Error& e) {
    throw Error("export of " + table.filename().string() + ": " + e.what());
  }
}

}  // namespace dbhost::io
