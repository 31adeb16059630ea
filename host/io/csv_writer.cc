#include "io/csv_writer.h"

#include "dbhost/error.h"

namespace dbhost::io {

CsvWriter::CsvWriter(std::ostream& out) : out_(out) {
  buffer_.reserve(kBufferSize + 4096);
}

void CsvWriter::field(std::string_view text) {
  if (!firstField_) buffer_ += ',';
  firstField_ = false;
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    buffer_ += text;
  } else {
    buffer_ += '"';
    for (char c : text) {
      if (c == '"') buffer_ += '"';
      buffer_ += c;
    }
    buffer_ += '"';
  }
}

void CsvWriter::endRecord() {
  buffer_ += "\r\n";
  firstField_ = true;
  if (buffer_.size() >= kBufferSize) flush();
}

void CsvWriter::flush() {
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
  if (!out_) throw Error("cannot write the CSV output");
}

}  // namespace dbhost::io
