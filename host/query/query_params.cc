#include "query/query_params.h"

#include "store/storage_class.h"

namespace dbhost::query {

void bindParams(store::Statement& stmt, const SqlStatement& s) {
  for (size_t p = 0; p < s.params.size(); ++p) store::bindInStorageClass(stmt, static_cast<int>(p + 1), s.params[p]);
}

}  // namespace dbhost::query
