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
// a character of the encoding, or (in an encoding of one byte a character)
// that are a control character in it (0x8F in windows-1252, 0x80..0x9F in
// iso-8859-1), naming their line and the bytes, with encodingAdvice.
std::string decodeToUtf8(std::string_view data, const std::string& encoding, const std::string& source);

// The encoding a byte order mark at the start of `data` names: "UTF-8",
// "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE"; empty when there is
// none. (FF FE 00 00 is UTF-32LE: no list starts with a NUL.)
std::string byteOrderMarkEncoding(std::string_view data);

// True when the encoding `named` (a name ICU knows) is `markEncoding`, one
// that byteOrderMarkEncoding gives, or its family ("utf-16" for UTF-16LE).
bool encodingAgrees(const std::string& named, const std::string& markEncoding);

// What to tell the user of a file that is not UTF-8, for the bad byte in
// `word` (a word of `data`): "Name its encoding: --encoding macintosh reads
// it "José", --encoding windows-1252 "JosŽ"". The candidates are
// windows-1252 and macintosh (Mac Roman), each when every byte above 0x7F
// in `data` is a printable character of it; the likelier reading of the
// word comes first (an accented capital after a small letter, or a symbol
// amid letters, is unlikely).
std::string encodingAdvice(std::string_view data, std::string_view word);

}  // namespace dbhost::io
