// importCsv: a CSV file becomes a table, in two passes over its text (the
// mapped file itself when it is UTF-8, else its copy converted to UTF-8).
//
// The first pass checks the whole file (structure, UTF-8, header, the widths
// of alpha fields of a given type) and finds the width of every alpha field
// whose type was not given, in characters. The second pass writes the
// records into a staged table file (RecordInserter); the staged file is
// renamed over the target only when every record is in, so a failure at any
// record leaves no table behind and an existing table as it was. Both passes
// skip the same empty rows and normalize the same ZIP codes (RowFilter).
// Into a server table, the second pass sends the records through one COPY
// into a table made anew beside the old one and swapped in, in one
// transaction: a failure or a kill leaves the old table as it was.
#include <algorithm>
#include <system_error>

#include "common/parallel.h"
#include "dbhost/error.h"
#include "io/csv_delimiter.h"
#include "io/csv_reader.h"
#include "io/import_columns.h"
#include "io/mapped_file.h"
#include "io/record_inserter.h"
#include "io/table_io.h"
#include "io/text_decoder.h"
#include "io/zip_code.h"
#include "store/server/server_store.h"
#include "store/server/server_uri.h"
#include "store/staged_table.h"

namespace dbhost::io {

namespace {

constexpr long long kProgressEvery = 100000;
constexpr int kMaxAlphaWidth = 255;

int countChars(std::string_view text) {
  int chars = 0;
  for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars;
}

// What both passes do to a record before it is measured or written: rows
// of empty fields only are skipped and counted, the record is made the
// row of the table's fields, and the ZIP field, if any, is normalized.
class RowFilter {
 public:
  explicit RowFilter(const ImportColumns& columns) : zipField_(columns.zipField), row_(columns) {}

  // False when the reader's record is to be skipped; else row() holds it.
  bool keep(const CsvReader& reader) {
    if (reader.recordIsEmpty()) {
      ++emptyRows_;
      return false;
    }
    row_.read(reader);
    if (zipField_ >= 0) {
      const auto i = static_cast<size_t>(zipField_);
      if (normalizeZip(row_.field(i), zip_)) {
        ++zipsChanged_;
        row_.setField(i, zip_, countChars(zip_));
      }
    }
    return true;
  }

  const ImportRow& row() const { return row_; }
  long long emptyRows() const { return emptyRows_; }
  long long zipsChanged() const { return zipsChanged_; }

 private:
  int zipField_;
  ImportRow row_;
  std::string zip_;
  long long emptyRows_ = 0;
  long long zipsChanged_ = 0;
};

// First pass: checks every record, refuses alpha texts longer than their
// field's given width or than any alpha field, and fits the alpha fields of
// no given type to their longest value; drops the columns of no name that
// are empty in every row. Returns the number of records kept.
long long measure(CsvReader& reader, ImportColumns& columns, RowFilter& filter, ImportResult& result) {
  Schema& schema = columns.schema;
  std::vector<size_t> alpha;
  std::vector<int> limit(schema.size(), kMaxAlphaWidth);
  for (size_t i = 0; i < schema.size(); ++i) {
    if (schema[i].type.kind != TypeKind::Alpha) continue;
    alpha.push_back(i);
    if (columns.typeGiven[i]) limit[i] = schema[i].type.width;
  }
  std::vector<size_t> droppable;
  for (size_t i = 0; i < schema.size(); ++i) {
    if (columns.droppable[i]) droppable.push_back(i);
  }
  std::vector<bool> hasValue(schema.size(), true);
  for (size_t i : droppable) hasValue[i] = false;
  std::vector<int> widest(schema.size(), 1);
  long long records = 0;
  while (reader.next()) {
    if (!filter.keep(reader)) continue;
    const ImportRow& row = filter.row();
    for (size_t i : alpha) {
      const int chars = row.fieldChars(i);
      // Cutting a longer text would lose the user's data.
      if (chars > limit[i]) {
        reader.fail(reader.line(), alphaTooLong(Field{schema[i].name, FieldType::alpha(limit[i])}, row.field(i),
                                                chars));
      }
      widest[i] = std::max(widest[i], chars);
    }
    for (size_t i : droppable) {
      if (!row.field(i).empty()) hasValue[i] = true;
    }
    ++records;
  }
  for (size_t i : alpha) {
    if (!columns.typeGiven[i]) schema[i].type = FieldType::alpha(widest[i]);
  }
  result.droppedColumns = dropEmptyColumns(columns, hasValue);
  return records;
}

// Second pass: inserts the `total` records of `reader` into the staged file.
void insertRecords(CsvReader& reader, RowFilter& filter, const Schema& schema, long long total,
                   const store::StagedTable& staged, const ImportOptions& options) {
  RecordInserter inserter(staged.path(), schema, total, staged.files());
  while (reader.next()) {
    if (!filter.keep(reader)) continue;
    inserter.add(reader, filter.row());
    if (options.progress && inserter.added() % kProgressEvery == 0) options.progress(inserter.added());
  }
  inserter.finish();
  if (options.progress && total % kProgressEvery != 0) options.progress(total);
}

// Second pass into a server table: sends the `total` records of `reader`
// to table `name` of `server`, made anew with `schema`.
void loadRecords(CsvReader& reader, RowFilter& filter, const Schema& schema, long long total,
                 store::server::ServerStore& server, const std::string& name, const ImportOptions& options) {
  server.load(name, schema, [&](store::server::RecordSink& sink) {
    std::vector<Value> values;
    long long added = 0;
    while (reader.next()) {
      if (!filter.keep(reader)) continue;
      if (added == total) reader.fail(reader.line(), "the file changed while it was imported (more records than at first)");
      importedValues(reader, filter.row(), schema, values);
      sink.add(values);
      if (options.progress && ++added % kProgressEvery == 0) options.progress(added);
    }
    if (added != total) {
      throw Error("the file changed while it was imported (" + std::to_string(added) + " records of the " +
                  std::to_string(total) + " at first)");
    }
  });
  if (options.progress && total % kProgressEvery != 0) options.progress(total);
}

// A server cuts column names at 63 bytes; a long header (a question a web
// form asked, say) is refused before anything is read, with the --map that
// gives its field a name that fits.
void refuseLongServerNames(const ImportColumns& columns, const std::vector<std::string>& header) {
  for (std::size_t i = 0; i < columns.schema.size(); ++i) {
    const std::string& name = columns.schema[i].name;
    if (name.size() <= store::server::kMostNameBytes) continue;
    std::string from;
    for (const std::size_t column : columns.sources[i]) from += (from.empty() ? "" : "+") + header[column];
    throw Error("field name \"" + name + "\" is longer than the " + std::to_string(store::server::kMostNameBytes) +
                " bytes a server's field name may have; name it with --map \"" + from + "=NAME\"");
  }
}

// The file's text as UTF-8: the mapped bytes, or their conversion kept in
// `converted`. A byte order mark tells the encoding, whatever --encoding
// says (the encoding is noted in `result` when it is not the one named).
std::string_view utf8Text(const MappedFile& file, const ImportOptions& options, const std::string& source,
                          std::string& converted, ImportResult& result) {
  const std::string_view data = file.data();
  const std::string mark = byteOrderMarkEncoding(data);
  if (!mark.empty()) {
    result.encoding = mark;
    result.encodingFromMark = true;
    if (!options.encoding.empty() && !encodingAgrees(options.encoding, mark)) result.encodingNamed = options.encoding;
    if (mark == "UTF-8") return data;  // the reader skips the mark
    converted = decodeToUtf8(data, mark, source);
    return converted;
  }
  if (options.encoding.empty() || namesUtf8(options.encoding)) return data;
  result.encoding = options.encoding;
  converted = decodeToUtf8(data, options.encoding, source);
  return converted;
}

ImportResult importInto(store::Catalog& catalog, const std::filesystem::path& csv, const store::TableLocation& location,
                        const ImportOptions& options) {
  const MappedFile file(csv);
  store::server::ServerStore* server = location.store().server();
  catalog.lockForWrite(location);
  std::error_code ec;
  const bool exists = server ? server->exists(location.name())
                             : std::filesystem::exists(catalog.folderOf(location, "import into").fileOf(location.name()), ec);
  if (!options.replace && exists) {
    throw Error("the table exists already; give --replace to replace it");
  }

  const std::string source = csv.filename().string();
  std::string converted;
  ImportResult result;
  const std::string_view text = utf8Text(file, options, source, converted, result);
  result.delimiter = options.delimiter != 0 ? options.delimiter : detectDelimiter(text);
  ImportColumns columns;
  {
    CsvReader reader(text, source, result.delimiter);
    try {
      columns = importColumns(reader.header(), options);
      if (server) refuseLongServerNames(columns, reader.header());
    } catch (const Error& e) {
      reader.fail(reader.line(), e.what());  // the header's line
    }
    RowFilter filter(columns);
    result.records = measure(reader, columns, filter, result);
    result.emptyRows = filter.emptyRows();
    result.zipsChanged = filter.zipsChanged();
  }
  result.schema = columns.schema;
  result.namedColumns = columns.named;
  if (server) {
    CsvReader reader(text, source, result.delimiter);
    RowFilter filter(columns);
    loadRecords(reader, filter, result.schema, result.records, *server, location.name(), options);
    return result;
  }
  // The page writer fills the table's file itself.
  const store::FolderStore& folder = catalog.folderOf(location, "import into");
  // A list of several megabytes makes a table of about as many: its disk
  // writes start while it is filled.
  store::StagedTable staged = folder.replace(location.name(), result.schema,
                                             static_cast<std::int64_t>(text.size()) >= parallel::kSplitBytes
                                                 ? store::StagedTable::Writer::EarlyWriteback
                                                 : store::StagedTable::Writer::Plain);
  {
    CsvReader reader(text, source, result.delimiter);
    RowFilter filter(columns);
    insertRecords(reader, filter, result.schema, result.records, staged, options);
  }
  staged.commit();
  return result;
}

}  // namespace

ImportResult importCsv(store::Catalog& catalog, const std::filesystem::path& csv, const store::TableLocation& table,
                       const ImportOptions& options) {
  try {
    return importInto(catalog, csv, table, options);
  } catch (const Error& e) {
    throw Error("import into " + table.name() + ": " + e.what());
  } catch (const std::filesystem::filesystem_error& e) {
    throw Error("import into " + table.name() + ": " + e.what());
  }
}

}  // namespace dbhost::io
