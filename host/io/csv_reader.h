// A strict reader of CSV text with a header row: RFC 4180 in UTF-8.
//
// Fields are separated by commas and records end in CRLF or LF. A quoted
// field may hold commas, CR, LF and quotes written as "". A UTF-8 byte order
// mark at the very start is skipped, and so are empty lines. Every byte is
// checked to be UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF, no NUL). Everything else is an error with the line it is on: an
// unterminated quote, text after a closing quote, a quote or a lone CR inside
// an unquoted field, a record whose field count differs from the header's,
// an empty or duplicate (case-insensitive) header field, no header at all.
//
// The reader is written by hand rather than taken from a library: it has to
// check UTF-8 and the record structure in the same single scan that splits
// the fields, at hundreds of megabytes a second, and hand out fields as views
// into the input without an allocation per field. None of the CSV libraries
// packaged by Debian does all of that.
//
// Usage:
//   CsvReader reader(file.data(), "names.csv");   // reads and checks the header
//   while (reader.next()) use(reader.field(i), reader.fieldChars(i));
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbhost::io {

class CsvReader {
 public:
  // Reads the header row of `data`. `source` names the input in messages.
  // REQUIRES: `data` outlives the reader.
  // Throws dbhost::Error ("SOURCE line N: ...") on an empty input, a bad
  // header row or malformed text in it.
  CsvReader(std::string_view data, std::string source);

  // The header's field names, in order.
  const std::vector<std::string>& header() const { return header_; }

  // Reads the next record. Returns false at the end of the input.
  // Throws dbhost::Error with the line number on malformed text, invalid
  // UTF-8 or a field count that differs from the header's.
  bool next();

  // Field `i` of the current record, quotes removed and "" made ". The view
  // is valid until the next call of next(). REQUIRES: i < header().size().
  std::string_view field(size_t i) const { return fields_[i]; }
  // True when field(i) is a view into the input itself (it held no ""), and
  // so stays valid as long as the input does.
  bool fieldInInput(size_t i) const;
  // The number of characters (code points) of field `i`.
  int fieldChars(size_t i) const { return chars_[i]; }
  size_t fieldCount() const { return count_; }

  // The line on which the current record (or the header) starts, from 1.
  long long line() const { return recordLine_; }
  const std::string& source() const { return source_; }

  // Throws dbhost::Error "SOURCE line `line`: `what`".
  [[noreturn]] void fail(long long line, std::string_view what) const;

 private:
  // A field whose text (it held "") was assembled in scratch_; its view is
  // set when the record is complete and scratch_ no longer grows.
  struct Escaped {
    size_t field;
    size_t offset;
    size_t size;
  };

  bool readRecord();  // false at the end of the input
  void readQuoted();
  void readUnquoted();
  void addField(std::string_view text, int chars);
  // Checks the UTF-8 sequence at p_ and steps over it; adds its continuation
  // bytes to `continuation`.
  void stepMultiByte(int& continuation);

  std::string_view data_;
  std::string source_;
  const char* p_;
  const char* end_;
  long long line_ = 1;  // line of p_
  long long recordLine_ = 1;

  std::vector<std::string> header_;
  // The current record: fields_[0..count_) and their character counts. The
  // vectors keep their size from record to record, so that filling them
  // costs no allocation.
  size_t count_ = 0;
  std::vector<std::string_view> fields_;
  std::vector<int> chars_;
  std::vector<Escaped> escaped_;
  std::string scratch_;
};

}  // namespace dbhost::io
