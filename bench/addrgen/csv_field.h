// Appends one CSV field (RFC 4180): quoted only when it holds a comma, a
// double quote or a line break, with inner quotes doubled.
#pragma once

#include <string>
#include <string_view>

namespace addrgen {

inline void appendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace addrgen
