// ASCII case for the names the host compares without regard to case:
// tables, aliases, fields, objects and settings. Bytes outside a-z (UTF-8
// sequences among them) are left as they are, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace dbhost::common {

// `text` with a-z made A-Z.
std::string upperAscii(std::string_view text);

}  // namespace dbhost::common
