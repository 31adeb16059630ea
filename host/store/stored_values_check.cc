// Every stored value of a table file against its field (checkStoredValues,
// declared in table_format.h): the pass that stands before SQL reads a table
// from elsewhere, as a query does, where no value passes through
// columnValue on its way.
#include <string>

#include "dbhost/error.h"
#include "store/table_format.h"
#include "store/table_objects.h"

namespace dbhost::store {

void checkStoredValues(Database& db, const Schema& schema, std::string_view tableName, std::string_view schemaName) {
  std::string columns = quoteIdentifier(kPosColumn);
  for (const Field& f : schema) columns += ", " + quoteIdentifier(f.name);
  std::int64_t brokenAt = 0;
  size_t brokenField = 0;
  std::string why;
  try {
    Statement all = db.prepare("SELECT " + columns + " FROM " + quoteIdentifier(schemaName) + "." +
                               std::string(kRecordsTable));
    while (why.empty() && all.step()) {
      for (size_t i = 0; i < schema.size(); ++i) {
        why = brokenValue(all, static_cast<int>(i) + 1, schema[i].type);
        if (!why.empty()) {
          brokenAt = all.columnInt(0);
          brokenField = i;
          break;
        }
      }
    }
  } catch (const Error& e) {
    describeUnreadable(db, tableName, schemaName, e.what());
  }
  if (why.empty()) return;
  throw brokenValueError(tableName, recordNumber(db, brokenAt, schemaName), BrokenValue(schema[brokenField], why));
}

}  // namespace dbhost::store
