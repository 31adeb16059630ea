// A count with its noun, as the host's messages print counts: "1 record",
// "0 records", "3214 records".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dbhost {

// `n` and `noun`, the noun with a plural "s" unless `n` is 1.
inline std::string counted(std::int64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

}  // namespace dbhost
