// exportCsv: a table as CSV, a header row of field names and the records in
// physical order, read through one statement and written through a large
// buffer. Values are read with store::columnValue, except alpha texts, which
// are written as SQLite holds them, a ' ahead of one a spreadsheet would
// take for a formula (unless raw). A server table's records come through one
// COPY, each value checked as it is read (server::readRecords).
#include <system_error>

#include "dbhost/error.h"
#include "io/csv_writer.h"
#include "io/field_text.h"
#include "io/table_io.h"
#include "store/server/server_records.h"
#include "store/server/server_schema.h"
#include "store/server/server_store.h"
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

// Writes `text`, a field name or the text of an alpha field, defused when
// it would be a formula; counts it in `defused`.
void writeText(CsvWriter& writer, std::string_view text, const ExportOptions& options, std::string& scratch,
               long long& defused) {
  if (options.raw || !looksLikeFormula(text)) {
    writer.field(text);
    return;
  }
  scratch.assign(1, '\'');
  scratch += text;
  writer.field(scratch);
  ++defused;
}

void writeHeader(CsvWriter& writer, const Schema& schema, const ExportOptions& options, std::string& scratch,
                 ExportResult& result) {
  for (const auto& field : schema) writeText(writer, field.name, options, scratch, result.defused);
  writer.endRecord();
}

ExportResult exportFromServer(store::server::ServerStore& server, const std::string& name, std::ostream& out,
                              const ExportOptions& options) {
  server.lockForRead();
  store::server::Connection& conn = server.connection();
  const Schema schema = store::server::ServerSchema(conn).fields(name);
  CsvWriter writer(out);
  ExportResult result;
  std::string scratch, text;
  writeHeader(writer, schema, options, scratch, result);
  store::server::readRecords(conn, name, schema, [&](store::server::Record&& record) {
    for (size_t i = 0; i < schema.size(); ++i) {
      const Value& value = record.values[i];
      if (const auto* alpha = std::get_if<std::string>(&value)) {
        writeText(writer, *alpha, options, scratch, result.defused);
        continue;
      }
      text.clear();
      appendFieldText(text, value);
      writer.field(text);
    }
    writer.endRecord();
    ++result.records;
  });
  writer.flush();
  return result;
}

ExportResult exportFrom(store::Catalog& catalog, const store::TableLocation& location, std::ostream& out,
                        const ExportOptions& options) {
  if (store::server::ServerStore* server = location.store().server()) {
    return exportFromServer(*server, location.name(), out, options);
  }
  // The records are read by one statement on the table's file.
  const std::filesystem::path table = catalog.folderOf(location, "export of").fileOf(location.name());
  catalog.lockForRead(location);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(table, ec)) throw Error("no such table: " + table.string());

  store::Database db(table, store::Database::Mode::ReadOnly);
  const Schema schema = store::readSchema(db, location.name());
  CsvWriter writer(out);
  ExportResult result;
  std::string scratch;
  writeHeader(writer, schema, options, scratch, result);

  store::Statement select = db.prepare(selectSql(schema));
  std::string text;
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
          writeText(writer, stored, options, scratch, result.defused);
          continue;
        }
        // A number, an amount, a date or a logical value is never a formula:
        // "-5" from a number field is the number.
        text.clear();
        appendFieldText(text, store::columnValue(select, column, schema[i]));
      } catch (const store::BrokenValue& broken) {
        throw store::brokenValueError(table.filename().string(), result.records + 1, broken);
      }
      writer.field(text);
    }
    writer.endRecord();
    ++result.records;
  }
  writer.flush();
  return result;
}

}  // namespace

bool looksLikeFormula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

ExportResult exportCsv(store::Catalog& catalog, const store::TableLocation& table, std::ostream& out,
                       const ExportOptions& options) {
  try {
    return exportFrom(catalog, table, out, options);
  } catch (const Error& e) {
    throw Error("export of " + table.name() + ": " + e.what());
  }
}

long long exportCsv(store::Catalog& catalog, const store::TableLocation& table, std::ostream& out) {
  return exportCsv(catalog, table, out, ExportOptions{}).records;
}

}  // namespace dbhost::io
