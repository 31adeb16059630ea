/*
 * Gives a test its own temporary directory with a work and a private folder, fills it with tables
 * written from bar-separated text, runs queries on them and reads the results back. Text passes
 * through splitBars, parseHeader and valueOf into typed records, which go into a staged table and
 * are then committed. The results can be read as typed values, as display text, as whole file
 * bytes, or as stored SQLite values with their types. The catalog and the alias registry built in
 * the constructor serve the whole fixture, and tables must be written before a query or a reader
 * names them.
 */
#include "query_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dbhost/error.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_format.h"

namespace dbhost::query::testing {

namespace fs = std::filesystem;

namespace {

// Cuts at each bar and trims blanks and tabs, so n bars give n + 1 parts: "123|" gives "123" and
// an empty part, and an empty text gives one empty part. A closing bar therefore adds a blank
// field.
std::vector<std::string> splitBars(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t bar = s.find('|', start);
    std::string part = s.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    const size_t b = part.find_first_not_of(" \t");
    const size_t e = part.find_last_not_of(" \t");
    parts.push_back(b == std::string::npos ? "" : part.substr(b, e - b + 1));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

// Counts in ten-thousandths without going through floating point. For "12.5" the digits give 125
// with one decimal, and three more factors of ten make 125000; without a point, decimals stays -1
// and all four factors apply. The text must have at most four decimals.
Money parseMoney(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  std::int64_t units = 0;
  int decimals = -1;
  for (char c : text.substr(negative ? 1 : 0)) {
    if (c == '.') {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') throw Error("test table: bad money " + text);
    units = units * 10 + (c - '0');
    if (decimals >= 0) ++decimals;
  }
  for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) units *= 10;
  return Money{negative ? -units : units};
}

// An empty text is a blank in a field of whatever type, alpha included. Dates are read at fixed
// places, as in 1998-03-07, and a logical value is true only for exactly "True".
Value valueOf(const std::string& text, const FieldType& type) {
  if (text.empty()) return std::monostate{};
  switch (type.kind) {
    case TypeKind::Alpha: return text;
    case TypeKind::Number: return std::stod(text);
    case TypeKind::Money: return parseMoney(text);
    case TypeKind::Integer: return static_cast<std::int64_t>(std::stoll(text));
    case TypeKind::Date:
      return Date::fromYmd(std::stoi(text.substr(0, 4)), static_cast<unsigned>(std::stoi(text.substr(5, 2))),
                           static_cast<unsigned>(std::stoi(text.substr(8, 2))));
    case TypeKind::Logical: return text == "True";
  }
  return std::monostate{};
}

}  // namespace

Schema parseHeader(const std::string& header) {
  Schema schema;
  for (const std::string& part : splitBars(header)) {
    // The last colon parts name from type, so a field name may itself hold a colon.
    const size_t colon = part.rfind(':');
    if (colon == std::string::npos) throw Error("test table: field without type: " + part);
    schema.push_back({part.substr(0, colon), FieldType::parse(part.substr(colon + 1))});
  }
  return schema;
}

// Brings a row to the form of the rows in readTable, without blanks around the bars: "a | b"
// becomes "a|b".
std::string normalizeRow(const std::string& row) {
  std::string out;
  const auto parts = splitBars(row);
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
  return out;
}

QueryFixture::QueryFixture(file::FileSystem& files) {
  std::string tmpl = (fs::temp_directory_path() / "dbhost-query-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the string must be writable; the directory it makes is
  // new, and fixtures do not share files.
  if (!::mkdtemp(tmpl.data())) throw Error("cannot make a temporary directory");
  root_ = tmpl;
  work_ = root_ / "work";
  priv_ = root_ / "priv";
  fs::create_directories(work_);
  fs::create_directories(priv_);
  aliases_ = std::make_unique<store::AliasRegistry>(priv_);
  aliases_->add("WORK", "Standard", work_);
  catalog_ = std::make_unique<store::Catalog>(*aliases_, files);
}

// Takes things down in reverse: the catalog was built on the registry and goes first, the files
// last. With the error code, a failed removal does not throw out of the destructor.
QueryFixture::~QueryFixture() {
  catalog_.reset();
  aliases_.reset();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

WaySwitches onSmallTables(WayMask ways) {
  WaySwitches switches;
  switches.ways = ways;
  // No size lies below 0, so the small tables of the tests do not fall under this limit; run puts
  // its caller's limit in its place.
  switches.tuning.plainBelowBytes = 0;
  return switches;
}

QueryResult QueryFixture::run(const std::string& text, WayMask ways, std::int64_t plainBelowBytes) {
  WaySwitches switches = onSmallTables(ways);
  switches.tuning.plainBelowBytes = plainBelowBytes;
  QueryService service(*catalog_, switches);
  return service.execute(text);
}

void QueryFixture::writeTable(const std::string& name, const std::string& header, const std::vector<std::string>& rows) {
  const Schema schema = parseHeader(header);
  std::vector<std::vector<Value>> values;
  for (const std::string& row : rows) {
    const auto parts = splitBars(row);
    // Thrown before anything is staged, so a ragged row leaves no table behind.
    if (parts.size() != schema.size()) throw Error("test table " + name + ": ragged row " + row);
    std::vector<Value> record;
    for (size_t i = 0; i < parts.size(); ++i) record.push_back(valueOf(parts[i], schema[i].type));
    values.push_back(std::move(record));
  }
  writeTable(name, schema, values);
}

void QueryFixture::writeTable(const std::string& name, const Schema& schema,
                              const std::vector<std::vector<Value>>& rows) {
  // The records go into the staged file inside the block below, which closes the database before
  // staged.commit takes the file over.
  store::StagedTable staged(catalog_->resolveFile(name), schema);
  {
    store::Database db(staged.path(), store::Database::Mode::ReadWrite);
    store::Transaction tx(db);
    std::string sql = "INSERT INTO records(_pos";
    for (const Field& f : schema) sql += ", " + store::quoteIdentifier(f.name);
    sql += ") VALUES (?";
    for (size_t i = 0; i < schema.size(); ++i) sql += ", ?";
    sql += ")";
    store::Statement stmt = db.prepare(sql);
    std::int64_t pos = 0;
    for (const auto& row : rows) {
      // Positions start at one step, not at 0, and keep the order of the rows given.
      pos += store::kPosStep;
      stmt.bindInt(1, pos);
      // Parameter 1 is the position, so field i is bound at i + 2.
      for (size_t i = 0; i < schema.size(); ++i) store::bindValue(stmt, static_cast<int>(i + 2), row[i], schema[i]);
      stmt.run();
      stmt.reset();
    }
    // Lets go of the prepared INSERT before the transaction commits and the database closes.
    stmt = store::Statement();
    tx.commit();
  }
  staged.commit();
}

std::vector<std::vector<Value>> QueryFixture::readValues(const std::string& name) {
  const fs::path file = catalog_->resolveFile(name);
  if (!fs::exists(file)) throw Error("test: table " + name + " does not exist");
  store::Database db(file, store::Database::Mode::ReadOnly);
  const Schema schema = store::readSchema(db, name);
  std::string sql = "SELECT _pos";
  for (const Field& f : schema) sql += ", " + store::quoteIdentifier(f.name);
  sql += " FROM records ORDER BY _pos";
  store::Statement stmt = db.prepare(sql);
  std::vector<std::vector<Value>> rows;
  while (stmt.step()) {
    std::vector<Value> row;
    // Column 0 is _pos, read only for the order, so field i comes from column i + 1.
    for (size_t i = 0; i < schema.size(); ++i) row.push_back(store::columnValue(stmt, static_cast<int>(i + 1), schema[i]));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<long long> QueryFixture::readPositions(const std::string& name) {
  store::Database db(catalog_->resolveFile(name), store::Database::Mode::ReadOnly);
  store::Statement stmt = db.prepare("SELECT _pos FROM records ORDER BY _pos");
  std::vector<long long> out;
  while (stmt.step()) out.push_back(stmt.columnInt(0));
  return out;
}

TableText QueryFixture::readTable(const std::string& name) {
  TableText t;
  const Schema schema = catalog_->schema(catalog_->resolve(name));
  for (size_t i = 0; i < schema.size(); ++i) t.header += (i ? "|" : "") + schema[i].name + ":" + schema[i].type.notation();
  for (const auto& row : readValues(name)) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + displayText(row[i]);
    t.rows.push_back(std::move(line));
  }
  return t;
}

// Maps names such as work/MAIL.DB to the file's bytes. Apart from the two names skipped, whatever
// lies in the folders counts, so a leftover temporary file shows up as a change too.
std::map<std::string, std::string> QueryFixture::snapshot() const {
  std::map<std::string, std::string> files;
  for (const fs::path& dir : {work_, priv_}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name == ".dbhost.lock" || name == "aliases") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      files[dir.filename().string() + "/" + name] = bytes.str();
    }
  }
  return files;
}

// Renders each record with the storage type of every column, _pos included, so that the text '7.5'
// gives text:'7.5' and the number real:7.5, which display text could not tell apart. A NULL
// becomes null:NULL, since quote() returns a word for it, and does not blank out the joined line.
std::vector<std::string> rawRows(const fs::path& file) {
  store::Database db(file, store::Database::Mode::ReadOnly);
  store::Statement cols = db.prepare("SELECT name FROM pragma_table_info('records')");
  std::string expr;
  while (cols.step()) {
    const std::string c = store::quoteIdentifier(cols.columnText(0));
    expr += (expr.empty() ? "" : " || '|' || ") + ("typeof(" + c + ") || ':' || quote(" + c + ")");
  }
  store::Statement rows = db.prepare("SELECT " + expr + " FROM records ORDER BY _pos");
  std::vector<std::string> out;
  while (rows.step()) out.push_back(rows.columnText(0));
  return out;
}

// A query without a target table or by-product leaves that list empty, so two runs compare equal
// only if both wrote the same kinds of tables.
QueryTables tablesAfter(const CompiledQuery& compiled, const CheckedQuery& checked, const RunResult& result) {
  QueryTables t;
  if (compiled.targetTable >= 0) t.target = rawRows(compiled.tables[static_cast<size_t>(compiled.targetTable)]);
  if (!compiled.byproductFile.empty()) t.byproduct = rawRows(compiled.byproductFile);
  t.answer = rawRows(checked.answerFile);
  t.answerRecords = result.answerRecords;
  t.affectedRecords = result.affectedRecords;
  return t;
}

void PrintTo(const TableText& t, std::ostream* os) {
  *os << t.header;
  for (const std::string& row : t.rows) *os << "\n    " << row;
}

// googletest finds this by the argument's type and prints the rows with it when two results
// differ.
void PrintTo(const QueryTables& t, std::ostream* os) {
  for (const auto& [name, rows] : {std::pair{"target", &t.target}, {"by-product", &t.byproduct}, {"answer", &t.answer}}) {
    *os << "\n  " << name << ":";
    for (const std::string& row : *rows) *os << "\n    " << row;
  }
  *os << "\n  " << t.answerRecords << " in the answer, " << t.affectedRecords << " affected";
}

// Changes the table file in place, outside staging, so it belongs after writeTable and before the
// query; the table must have a field K.
void indexFieldK(const fs::path& file) {
  store::Database db(file, store::Database::Mode::ReadWrite);
  db.exec("CREATE INDEX \"_dbhost_idx_K\" ON records(\"K\")");
}

}  // namespace dbhost::query::testing
