// The position function of a sort (see sort_rank.h).
#include "store/sort_rank.h"

#include <algorithm>
#include <cstring>

#include "dbhost/error.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

// The order of SQLite's storage classes: NULL, numbers, text, blob.
int classRank(int type) {
  switch (type) {
    case SQLITE_NULL: return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return 1;
    case SQLITE_TEXT: return 2;
    default: return 3;
  }
}

template <typename T>
int threeWay(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

SortRank::SortRank(Database& db, int keys) : arguments_(keys + 1), previous_(static_cast<size_t>(keys) + 1) {
  if (sqlite3_create_function(db.raw(), "_dbhost_rank", arguments_, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, &call,
                              nullptr, nullptr) != SQLITE_OK) {
    throw Error("cannot register the sort's position function: " + std::string(sqlite3_errmsg(db.raw())));
  }
}

int SortRank::compare(sqlite3_value* value, const Key& key) {
  const int type = sqlite3_value_type(value);
  if (const int byClass = threeWay(classRank(type), classRank(key.type)); byClass != 0) return byClass;
  switch (type) {
    case SQLITE_NULL: return 0;
    case SQLITE_INTEGER:
      if (key.type == SQLITE_INTEGER) return threeWay<std::int64_t>(sqlite3_value_int64(value), key.integer);
      return threeWay(sqlite3_value_double(value), key.real);
    case SQLITE_FLOAT:
      return threeWay(sqlite3_value_double(value), key.type == SQLITE_FLOAT ? key.real
                                                                            : static_cast<double>(key.integer));
    default: {
      // Text in the binary collation and blobs: bytes, then length.
      const void* data = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(value))
                                             : sqlite3_value_blob(value);
      const auto size = static_cast<size_t>(sqlite3_value_bytes(value));
      const int bytes = size && !key.bytes.empty()
                            ? std::memcmp(data, key.bytes.data(), std::min(size, key.bytes.size()))
                            : 0;
      if (bytes != 0) return bytes < 0 ? -1 : 1;
      return threeWay(size, key.bytes.size());
    }
  }
}

void SortRank::keep(sqlite3_value* value, Key& key) {
  key.type = sqlite3_value_type(value);
  switch (key.type) {
    case SQLITE_INTEGER: key.integer = sqlite3_value_int64(value); break;
    case SQLITE_FLOAT: key.real = sqlite3_value_double(value); break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const void* data = key.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(value))
                                                 : sqlite3_value_blob(value);
      key.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(sqlite3_value_bytes(value)));
      break;
    }
    default: break;
  }
}

void SortRank::call(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto* self = static_cast<SortRank*>(sqlite3_user_data(context));
  if (argc != self->arguments_) {
    sqlite3_result_error(context, "the sort's position function was called with the wrong arguments", -1);
    return;
  }
  if (self->rank_ > 0) {
    // (keys..., old position) must rise strictly from record to record.
    int order = 0;
    for (int i = 0; i < argc && order == 0; ++i) order = compare(argv[i], self->previous_[static_cast<size_t>(i)]);
    if (order <= 0) {
      sqlite3_result_error(context, "the records did not come out of the sorter in order", -1);
      return;
    }
  }
  if (self->rank_ >= INT64_MAX / kPosStep) {
    sqlite3_result_error(context, "too many records to give each its position", -1);
    return;
  }
  for (int i = 0; i < argc; ++i) keep(argv[i], self->previous_[static_cast<size_t>(i)]);
  ++self->rank_;
  sqlite3_result_int64(context, self->rank_ * kPosStep);
}

}  // namespace dbhost::store
