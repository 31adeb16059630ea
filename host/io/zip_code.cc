#include "io/zip_code.h"

namespace dbhost::io {

namespace {

bool allDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

}  // namespace

bool normalizeZip(std::string_view text, std::string& out) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  std::string digits;
  if (allDigits(t)) {
    digits = t;
  } else if (t.size() == 10 && t[5] == ' ' && allDigits(t.substr(0, 5)) && allDigits(t.substr(6))) {
    digits = std::string(t.substr(0, 5)) + std::string(t.substr(6));
  }
  if (digits.size() == 3 || digits.size() == 4) {
    out.assign(5 - digits.size(), '0');
    out += digits;
  } else if (digits.size() >= 7 && digits.size() <= 9) {
    digits.insert(0, 9 - digits.size(), '0');
    out = digits.substr(0, 5) + "-" + digits.substr(5);
  } else {
    out = t;
  }
  return out != text;
}

}  // namespace dbhost::io
