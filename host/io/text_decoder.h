// Text in a named character encoding made UTF-8, through ICU's converters:
// windows-1252, iso-8859-1, utf-16 (its byte order mark tells the byte
// order), and any other name or alias ICU knows.
#pragma once

#include <string>
#include <string_view>

namespace dbhost::io {

// True when `encoding` names UTF-8 (in any of its spellings), which is read
// as it stands. Throws dbhost::Error when ICU knows no encoding of that name.
bool namesUtf8(const std::string& encoding);

// `data`, in `encoding`, as UTF-8; a byte order mark is dropped. `source`
// names the input in messages.
// Throws dbhost::Error for an unknown encoding, and for bytes that are not
// a character of the encoding, naming their line and the bytes.
std::string decodeToUtf8(std::string_view data, const std::string& encoding, const std::string& source);

}  // namespace dbhost::io
