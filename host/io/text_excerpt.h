// The text of a value as an error message shows it: in double quotes, and
// only its first characters when it is long, so that a message about a huge
// field stays one readable line.
#pragma once

#include <string>
#include <string_view>

namespace dbhost::io {

// `text` in double quotes when it has at most `maxChars` characters, else
// its first `maxChars` characters (never cut inside a UTF-8 sequence) in
// quotes followed by "...".
std::string quotedExcerpt(std::string_view text, int maxChars = 40);

}  // namespace dbhost::io
