#include "io/text_excerpt.h"

#include "dbhost/field_type.h"

namespace dbhost::io {

std::string quotedExcerpt(std::string_view text, int maxChars) {
  std::string shown = fitAlpha(text, maxChars);
  const bool cut = shown.size() < text.size();
  return "\"" + shown + (cut ? "\"..." : "\"");
}

}  // namespace dbhost::io
