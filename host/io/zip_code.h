// ZIP codes as spreadsheets leave them, put back into their written form.
//
// A spreadsheet reads a ZIP as a number: 02134 becomes 2134 and 021341234
// becomes 21341234; people type ZIP+4 with a space instead of the dash, and
// leave spaces around. normalizeZip mends those forms and leaves any other
// text as it is.
#pragma once

#include <string>
#include <string_view>

namespace dbhost::io {

// The written form of the ZIP `text`, stored in `out`:
//   spaces around are removed (a text of spaces becomes blank);
//   3 or 4 digits get their leading zeros back ("2134" -> "02134");
//   9 digits, with or without one space after the fifth, become
//   "NNNNN-NNNN"; 7 or 8 digits (a ZIP+4 that lost its zeros) are
//   zero-filled to 9 first ("21341234" -> "02134-1234");
//   anything else (5 digits, "NNNNN-NNNN", letters, 1 or 2 digits) keeps
//   its text, spaces around removed.
// Returns true when the result differs from `text`.
bool normalizeZip(std::string_view text, std::string& out);

}  // namespace dbhost::io
