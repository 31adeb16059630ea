// The record cursor's searches: the plain SQL search, the search aid asked
// before it, and the index an aid may ask for (see table_cursor.h).
#include <cassert>

#include "dbhost/error.h"
#include "store/table_cursor.h"
#include "store/table_format.h"

namespace dbhost::store {

bool TableCursor::locate(const std::vector<FieldValue>& conditions) {
  requireWhole("locate");
  if (conditions.empty()) throw Error("locate on " + name_ + ": no field to search on");
  postPending();
  commitGroups_.commitOn(file_, this);
  std::vector<int> fields;
  std::vector<Value> values;
  if (!searchTerms(conditions, fields, values)) return false;
  if (search_) {
    const RecordSearch::Answer answer = search_->find(*this, fields, values);
    if (answer.kind == RecordSearch::Answer::Kind::None) return false;
    if (answer.kind == RecordSearch::Answer::Kind::At) {
      if (fetchAt(answer.pos)) return true;
      // The aid named a position that holds no record: it is out of step
      // with the file, and forgets what it kept.
      assert(!"a search aid names a position that holds no record");
      search_->renumbered();
    }
  }
  return locatePlainly(fields, values);
}

bool TableCursor::searchTerms(const std::vector<FieldValue>& conditions, std::vector<int>& fields,
                              std::vector<Value>& values) {
  for (const FieldValue& c : conditions) {
    const int index = fieldIndex(c.field);
    const Field& field = schema_[index];
    Value v;
    try {
      v = storedValue(c.value, field);
    } catch (const Error& e) {
      throw Error("locate on " + name_ + ": " + e.what());
    }
    // A text longer than its alpha field is never stored there: no record has it.
    if (const auto* s = std::get_if<std::string>(&c.value);
        s && field.type.kind == TypeKind::Alpha && fitAlpha(*s, field.type.width).size() != s->size()) {
      return false;
    }
    fields.push_back(index);
    values.push_back(std::move(v));
  }
  return true;
}

bool TableCursor::locatePlainly(const std::vector<int>& fields, const std::vector<Value>& values) {
  std::string shape;
  for (int f : fields) shape += std::to_string(f) + ",";
  Statement& stmt = searches_[shape];
  if (!stmt.raw()) {
    std::string sql = "SELECT " + selectList() + " FROM " + std::string(kRecordsTable) + " WHERE ";
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) sql += " AND ";
      // IS matches a blank (NULL) value too, and seeks an index as = does:
      // one statement serves values and blanks alike.
      sql += quoteIdentifier(schema_[fields[i]].name) + " IS ?";
    }
    stmt = db_.prepare(sql + " ORDER BY " + pos() + " LIMIT 1");
  }
  stmt.reset();
  for (size_t i = 0; i < fields.size(); ++i) bindValue(stmt, static_cast<int>(i) + 1, values[i], schema_[fields[i]]);
  return standOnFound(stmt);
}

void TableCursor::makeIndex(const std::vector<int>& fields) {
  if (!writable_) return;
  std::vector<std::string> names;
  for (int f : fields) names.push_back(schema_[f].name);
  // Every open group, this cursor's own too, is committed first: a failed
  // index build (which may roll its transaction back) takes no posted
  // record with it.
  commitGroups_.commitAll();
  try {
    locks_.forWrite(dir_);
    group_.leaveLog();
    // The index is sorted by SQLite's sorter: with a small sorter memory
    // (taken from the cache size) the records fall into several sorted runs
    // that worker threads sort and merge side by side.
    db_.exec("PRAGMA cache_size=-2000");
    // The structure check accepts exactly this index (table_objects.h).
    db_.exec(hostIndexSql(names, /*ifNotExists=*/true));
    db_.exec("PRAGMA cache_size=" + std::to_string(kSearchCacheKib));
  } catch (const Error&) {
    sqlite3_exec(db_.raw(), ("PRAGMA cache_size=" + std::to_string(kSearchCacheKib)).c_str(), nullptr, nullptr,
                 nullptr);
    // A table this command may not change now is searched without an index:
    // slower, the same result.
  }
}

}  // namespace dbhost::store
