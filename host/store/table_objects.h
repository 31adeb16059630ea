// What a table file may hold besides its values: exactly the objects the host
// writes there, and nothing else.
//
// A table file may come from anyone, so its schema is untrusted. The host
// writes three tables (table_format.h), the index SQLite makes for the
// format table's key, and the indexes the record cursor keeps for its
// searches (hostIndexSql). A trigger, a view, a virtual table, any other
// index or table, a records table defined otherwise, or one of the host's
// indexes whose contents are not what its definition says, is refused with
// the table and the object named. Nothing stored in the file is run: the
// objects are read as text from sqlite_schema and compared with the text the
// host writes.
#pragma once

#include <string>
#include <string_view>

#include "dbhost/field_type.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

// Throws dbhost::Error, its message beginning with refusedPrefix(tableName),
// when the file attached as `schemaName`, whose fields are `schema`, holds
// an object the host does not write or an index that lies about its
// contents (verifyHostIndex).
void checkTableObjects(Database& db, const Schema& schema, std::string_view tableName, std::string_view schemaName);

// "table NAME is refused: ", the beginning of every refusal above.
std::string refusedPrefix(std::string_view tableName);

// Throws dbhost::Error saying why the table file attached as `schemaName`
// could not be read, SQLite having said `what`: a file in WAL mode in a
// folder this user may not write (which SQLite cannot read there), else a
// file that is not a dbhost table or is damaged.
[[noreturn]] void describeUnreadable(Database& db, std::string_view tableName, std::string_view schemaName,
                                     const std::string& what);

}  // namespace dbhost::store
