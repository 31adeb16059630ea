// The field delimiter of a delimited text file: found from its header line,
// named by the user, and named back in messages.
#pragma once

#include <string>
#include <string_view>

namespace dbhost::io {

// The one of comma, semicolon and tab that splits the first line of `data`
// (its header, a UTF-8 byte order mark skipped, up to its LF or CR) into the most fields;
// delimiters inside quotes do not count. A comma when none splits it, and
// on a tie the first of comma, semicolon, tab.
char detectDelimiter(std::string_view data);

// The delimiter a user names: one character, or "tab" or "\t" for a tab
// ("comma" and "semicolon" are also known).
// Throws dbhost::Error for an empty name, several characters, or a
// character that cannot separate fields (a quote, CR, LF, NUL, a non-ASCII
// byte).
char parseDelimiter(std::string_view name);

// "comma", "semicolon", "tab", or the character in quotes ("'|'").
std::string delimiterName(char delimiter);

}  // namespace dbhost::io
