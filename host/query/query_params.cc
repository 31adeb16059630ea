#include "query/query_params.h"

#include "store/storage_class.h"

namespace dbhost::query {

void bindParam(store::Statement& stmt, int index, const Value& v) { store::bindInStorageClass(stmt, index, v); }

void bindParams(store::Statement& stmt, const SqlStatement& s) {
  for (size_t p = 0; p < s.params.size(); ++p) bindParam(stmt, static_cast<int>(p + 1), s.params[p]);
}

}  // namespace dbhost::query
