// A strict reader of delimited text with a header row: RFC 4180 in UTF-8,
// with the field delimiter of the file (a comma, a semicolon, a tab, ...).
//
// Fields are separated by the delimiter and records end in CRLF, LF or a CR
// alone (the line ends of old Mac files), read alike. A quoted field may
// hold delimiters, CR, LF and quotes written as "": a CR or LF inside
// quotes is text. A UTF-8 byte order mark at the very start is skipped, and
// so are empty lines. The header's names lose the spaces around them; a
// blank or repeated name is kept as it is, for the import to name the
// column (io/import_columns.h). Every byte is checked to be UTF-8 (no
// overlong forms, no surrogates, nothing above U+10FFFF, no NUL); the error
// for a byte that is not says how the word it is in reads in the encodings
// that fit (io/text_decoder.h). Everything else is an error with the line
// it is on: an unterminated quote, text after a closing quote, a quote
// inside an unquoted field, a record whose field count differs from the
// header's, no header at all, more than kMaxFields fields in a record or
// more than kMaxFieldBytes in a field. Errors in a record name the field by
// its header name (by its number when it has none); a text is quoted only
// as a short excerpt.
//
// The reader is written by hand rather than taken from a library: it has to
// check UTF-8 and the record structure in the same single scan that splits
// the fields, at hundreds of megabytes a second, and hand out fields as views
// into the input without an allocation per field. None of the CSV libraries
// packaged by Debian does all of that.
//
// Usage:
//   CsvReader reader(file.data(), "names.csv", ';');   // reads and checks the header
//   while (reader.next()) use(reader.field(i), reader.fieldChars(i));
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace dbhost::io {

class CsvReader {
 public:
  // The most fields a record may have: a table holds a few dozen, and a
  // file of many thousands is not a list of records.
  static constexpr size_t kMaxFields = 1000;
  // The most bytes one field may hold (an alpha field holds 255 characters).
  static constexpr size_t kMaxFieldBytes = 65536;

  // Reads the header row of `data`, fields separated by `delimiter`.
  // `source` names the input in messages.
  // REQUIRES: `data` outlives the reader; `delimiter` is not a quote, CR, LF,
  // NUL or a byte above 0x7F.
  // Throws dbhost::Error ("SOURCE line N: ...") on an empty input, a bad
  // header row or malformed text in it.
  CsvReader(std::string_view data, std::string source, char delimiter = ',');

  // The header's field names, in order, without surrounding spaces; a name
  // may be empty or the same as another's.
  const std::vector<std::string>& header() const { return header_; }

  // Reads the next record. Returns false at the end of the input.
  // Throws dbhost::Error with the line number on malformed text, invalid
  // UTF-8 or a field count that differs from the header's.
  bool next();

  // Field `i` of the current record, quotes removed and "" made ". The view
  // is valid until the next call of next(). REQUIRES: i < header().size().
  std::string_view field(size_t i) const { return fields_[i]; }
  // The number of characters (code points) of field `i`.
  int fieldChars(size_t i) const { return chars_[i]; }
  size_t fieldCount() const { return count_; }
  // True when every field of the current record is empty.
  bool recordIsEmpty() const;
  // Replaces field `i` of the current record by `text` of `chars` characters.
  // REQUIRES: `text` stays valid until the next call of next().
  void setField(size_t i, std::string_view text, int chars);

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
  // What a byte is to an unquoted field: plain text, a byte that ends the
  // plain run (a separator, or one that is an error there), or the lead of
  // a multi-byte UTF-8 sequence (or a byte that cannot start one).
  enum ByteClass : unsigned char { kPlain, kStop, kHigh };

  bool readRecord();  // false at the end of the input
  void readQuoted();
  void readUnquoted();
  void addField(std::string_view text, int chars);
  // Throws when `text`, the current field, is longer than kMaxFieldBytes.
  void checkLength(std::string_view text) const;
  // Checks the UTF-8 sequence at p_ and steps over it; adds its continuation
  // bytes to `continuation`.
  void stepMultiByte(int& continuation);
  // "field 3" in the header or for a column of no name, "field City" in a
  // record.
  std::string fieldName(size_t index) const;
  // The word of the input around `at`: up to 30 bytes either side, to a
  // space, delimiter, quote or line end.
  std::string_view wordAt(const char* at) const;
  // Throws the error for a NUL byte at p_, with the advice for a file that
  // looks like UTF-16 without a byte order mark.
  [[noreturn]] void failNul() const;
  void readHeader();

  std::string_view data_;
  std::string source_;
  char delimiter_;
  std::array<ByteClass, 256> unquoted_{};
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
