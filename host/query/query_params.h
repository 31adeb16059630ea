// Binding a compiled statement's values: each Value of the query becomes the
// SQL parameter of its stored form (money as its ten-thousandths, a date as
// 'YYYY-MM-DD', a logical as 0 or 1, a blank as NULL).
#pragma once

#include "dbhost/value.h"
#include "query/query_sql_builder.h"
#include "store/sqlite_db.h"

namespace dbhost::query {

// Binds every parameter of `s` to the statement prepared from its SQL.
void bindParams(store::Statement& stmt, const SqlStatement& s);

}  // namespace dbhost::query
