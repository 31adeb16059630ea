// Writes CSV records (RFC 4180, UTF-8) to a stream through a large buffer.
//
// A field is quoted only when it must be: when it holds a comma, a quote, a
// CR or an LF; quotes inside are doubled. Records end in CRLF, as RFC 4180
// has it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace dbhost::io {

class CsvWriter {
 public:
  explicit CsvWriter(std::ostream& out);

  // Appends one field of the current record.
  void field(std::string_view text);
  // Ends the current record.
  void endRecord();
  // Writes out what is buffered. Throws dbhost::Error when the stream fails.
  void flush();

 private:
  static constexpr size_t kBufferSize = size_t{1} << 20;

  std::ostream& out_;
  std::string buffer_;
  bool firstField_ = true;
};

}  // namespace dbhost::io
