// The sorted records as a virtual table (see sorted_records_table.h).
#include "store/sorted_records_table.h"

#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "dbhost/error.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

enum Tag : char { kNull = 0, kInteger = 1, kReal = 2, kText = 3, kBlob = 4 };

void appendLength(std::string& out, std::size_t size) {
  while (size >= 0x80) {
    out.push_back(static_cast<char>((size & 0x7F) | 0x80));
    size >>= 7;
  }
  out.push_back(static_cast<char>(size));
}

std::size_t readLength(const char*& p) {
  std::size_t size = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(*p++);
    size |= static_cast<std::size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return size;
  }
}

// One value of the current record, pointing into the sorter's buffer.
struct Value {
  char tag = kNull;
  std::int64_t integer = 0;
  double real = 0;
  const char* bytes = nullptr;
  std::size_t size = 0;
};

struct Table {
  sqlite3_vtab base{};
  SortedRecordsTable* owner = nullptr;
};

}  // namespace

struct SortedRecordsTable::Cursor {
  sqlite3_vtab_cursor base{};
  SortedRecordsTable* owner = nullptr;
  std::vector<Value> values;
  bool eof = false;

  // Moves to the next record: checks its order and splits its payload.
  // Returns an error message, or an empty string.
  std::string advance() {
    SortedRecordsTable& t = *owner;
    std::string_view key;
    std::string_view payload;
    try {
      if (!t.sorter_.next(key, payload)) {
        eof = true;
        return {};
      }
    } catch (const std::exception& e) {
      return e.what();
    }
    if (t.rank_ > 0 && std::string_view(t.previous_) >= key) return "the records did not come out of the sort in order";
    if (t.rank_ >= INT64_MAX / kPosStep) return "too many records to give each its position";
    t.previous_.assign(key.data(), key.size());
    ++t.rank_;
    const char* p = payload.data();
    const char* end = p + payload.size();
    for (Value& v : values) {
      if (p >= end) return "a sorted record lost its values";
      v.tag = *p++;
      switch (v.tag) {
        case kNull: break;
        case kInteger:
          std::memcpy(&v.integer, p, sizeof v.integer);
          p += sizeof v.integer;
          break;
        case kReal:
          std::memcpy(&v.real, p, sizeof v.real);
          p += sizeof v.real;
          break;
        default:
          v.size = readLength(p);
          v.bytes = p;
          p += v.size;
          break;
      }
    }
    if (p != end) return "a sorted record's values do not match its table";
    return {};
  }
};

void appendPayloadColumn(std::string& out, sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: out.push_back(kNull); return;
    case SQLITE_INTEGER: {
      const std::int64_t v = sqlite3_column_int64(stmt, column);
      out.push_back(kInteger);
      out.append(reinterpret_cast<const char*>(&v), sizeof v);
      return;
    }
    case SQLITE_FLOAT: {
      const double v = sqlite3_column_double(stmt, column);
      out.push_back(kReal);
      out.append(reinterpret_cast<const char*>(&v), sizeof v);
      return;
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      out.push_back(kText);
      appendLength(out, size);
      out.append(text, size);
      return;
    }
    default: {
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      out.push_back(kBlob);
      appendLength(out, size);
      if (size) out.append(blob, size);
      return;
    }
  }
}

// The module's entry points. SQLite calls them from the one statement that
// reads the table; no exception may pass back through SQLite.
struct SortedRecordsTable::Module {
  static int fail(sqlite3_vtab* vtab, const std::string& message) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
  }

  static int connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
    auto* owner = static_cast<SortedRecordsTable*>(aux);
    std::string schema = "CREATE TABLE x(c0";
    for (int i = 1; i <= owner->fields_; ++i) schema += ", c" + std::to_string(i);
    schema += ")";
    if (const int rc = sqlite3_declare_vtab(db, schema.c_str()); rc != SQLITE_OK) return rc;
    auto* table = static_cast<Table*>(sqlite3_malloc(sizeof(Table)));
    if (!table) return SQLITE_NOMEM;
    *table = Table{};
    table->owner = owner;
    *out = &table->base;
    return SQLITE_OK;
  }

  static int disconnect(sqlite3_vtab* vtab) {
    sqlite3_free(vtab->zErrMsg);
    sqlite3_free(vtab);
    return SQLITE_OK;
  }

  static int bestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    info->estimatedCost = 1e9;  // one full pass, in the sorter's order
    return SQLITE_OK;
  }

  static int open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* owner = reinterpret_cast<Table*>(vtab)->owner;
    Cursor* cursor = nullptr;
    try {
      cursor = new Cursor();
      cursor->owner = owner;
      cursor->values.resize(static_cast<std::size_t>(owner->fields_));
    } catch (const std::exception&) {
      delete cursor;
      return SQLITE_NOMEM;
    }
    *out = &cursor->base;
    return SQLITE_OK;
  }

  static int close(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<Cursor*>(cursor);
    return SQLITE_OK;
  }

  static int filter(sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value**) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    if (cursor->owner->rank_ > 0 || cursor->owner->started_) {
      return fail(base->pVtab, "the sorted records can be read only once");
    }
    cursor->owner->started_ = true;
    const std::string error = cursor->advance();
    return error.empty() ? SQLITE_OK : fail(base->pVtab, error);
  }

  static int next(sqlite3_vtab_cursor* base) {
    const std::string error = reinterpret_cast<Cursor*>(base)->advance();
    return error.empty() ? SQLITE_OK : fail(base->pVtab, error);
  }

  static int eof(sqlite3_vtab_cursor* base) { return reinterpret_cast<Cursor*>(base)->eof ? 1 : 0; }

  static int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int index) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    if (index == 0) {
      sqlite3_result_int64(context, cursor->owner->rank_ * kPosStep);
      return SQLITE_OK;
    }
    const Value& v = cursor->values[static_cast<std::size_t>(index - 1)];
    switch (v.tag) {
      case kNull: sqlite3_result_null(context); break;
      case kInteger: sqlite3_result_int64(context, v.integer); break;
      case kReal: sqlite3_result_double(context, v.real); break;
      case kText: sqlite3_result_text64(context, v.bytes, v.size, SQLITE_STATIC, SQLITE_UTF8); break;
      default: sqlite3_result_blob64(context, v.bytes, v.size, SQLITE_STATIC); break;
    }
    return SQLITE_OK;
  }

  static int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
    *out = reinterpret_cast<Cursor*>(base)->owner->rank_;
    return SQLITE_OK;
  }

  static sqlite3_module make() {
    sqlite3_module m{};
    // Eponymous only (no xCreate): the table exists on every connection
    // that registers it, without CREATE VIRTUAL TABLE.
    m.xConnect = connect;
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnect;
    m.xDestroy = disconnect;
    m.xOpen = open;
    m.xClose = close;
    m.xFilter = filter;
    m.xNext = next;
    m.xEof = eof;
    m.xColumn = column;
    m.xRowid = rowid;
    return m;
  }
  static inline const sqlite3_module kModule = make();
};

SortedRecordsTable::SortedRecordsTable(Database& db, RecordSorter& sorter, int fields)
    : sorter_(sorter), fields_(fields) {
  if (sqlite3_create_module_v2(db.raw(), "_dbhost_sorted", &Module::kModule, this, nullptr) != SQLITE_OK) {
    throw Error("cannot register the sorted records: " + std::string(sqlite3_errmsg(db.raw())));
  }
}

}  // namespace dbhost::store
