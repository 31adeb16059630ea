#include "io/csv_writer.h"

#include <array>

#include "dbhost/error.h"

namespace dbhost::io {

namespace {

// The bytes that make a field need quotes.
constexpr std::array<bool, 256> kNeedsQuotes = [] {
  std::array<bool, 256> t{};
  t[','] = t['"'] = t['\r'] = t['\n'] = true;
  return t;
}();

bool needsQuotes(std::string_view text) {
  for (char c : text) {
    if (kNeedsQuotes[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

}  // namespace

CsvWriter::CsvWriter(std::ostream& out) : out_(out) {
  buffer_.reserve(kBufferSize + 4096);
}

void CsvWriter::field(std::string_view text) {
  if (!firstField_) buffer_ += ',';
  firstField_ = false;
  if (!needsQuotes(text)) {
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
