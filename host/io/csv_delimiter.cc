#include "io/csv_delimiter.h"

#include "dbhost/error.h"

namespace dbhost::io {

char detectDelimiter(std::string_view data) {
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : data) {
    if (c == '"') {
      quoted = !quoted;  // a "" inside quotes turns it off and on again
    } else if (quoted) {
      continue;
    } else if (c == '\n' || c == '\r') {  // the header ends in LF, CRLF or a CR alone
      break;
    } else if (c == ',') {
      ++commas;
    } else if (c == ';') {
      ++semicolons;
    } else if (c == '\t') {
      ++tabs;
    }
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

char parseDelimiter(std::string_view name) {
  if (name == "tab" || name == "\\t" || name == "\t") return '\t';
  if (name == "comma") return ',';
  if (name == "semicolon") return ';';
  if (name.size() != 1) {
    throw Error("the delimiter \"" + std::string(name.substr(0, 20)) +
                "\" is not one character: name one, such as ';', or tab");
  }
  const auto c = static_cast<unsigned char>(name.front());
  if (c == '"' || c == '\r' || c == '\n' || c == '\0' || c >= 0x80) {
    throw Error("a quote, a line break or a non-ASCII character cannot separate fields");
  }
  return name.front();
}

std::string delimiterName(char delimiter) {
  switch (delimiter) {
    case ',': return "comma";
    case ';': return "semicolon";
    case '\t': return "tab";
    default: return std::string("'") + delimiter + "'";
  }
}

}  // namespace dbhost::io
