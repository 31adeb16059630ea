#include "query/query_params.h"

#include <cstdio>
#include <type_traits>
#include <variant>

namespace dbhost::query {

void bindParam(store::Statement& stmt, int index, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          stmt.bindNull(index);
        } else if constexpr (std::is_same_v<T, std::string>) {
          stmt.bindText(index, x);
        } else if constexpr (std::is_same_v<T, double>) {
          stmt.bindDouble(index, x);
        } else if constexpr (std::is_same_v<T, Money>) {
          stmt.bindInt(index, x.units);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          stmt.bindInt(index, x);
        } else if constexpr (std::is_same_v<T, Date>) {
          int y = 0;
          unsigned m = 0, d = 0;
          x.toYmd(y, m, d);
          char text[16];
          std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, m, d);
          stmt.bindText(index, text);
        } else {
          stmt.bindInt(index, x ? 1 : 0);
        }
      },
      v);
}

void bindParams(store::Statement& stmt, const SqlStatement& s) {
  for (size_t p = 0; p < s.params.size(); ++p) bindParam(stmt, static_cast<int>(p + 1), s.params[p]);
}

}  // namespace dbhost::query
