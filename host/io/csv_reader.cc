#include "io/csv_reader.h"

#include <array>
#include <cstdio>

#include "dbhost/error.h"
#include "dbhost/field_type.h"

namespace dbhost::io {

namespace {

// What a byte is to an unquoted field: plain text, a byte that ends the
// plain run (a separator, or one that is an error there), or the lead of a
// multi-byte UTF-8 sequence (or a byte that cannot start one), checked apart.
enum ByteClass : unsigned char { kPlain, kStop, kHigh };
constexpr std::array<ByteClass, 256> kUnquoted = [] {
  std::array<ByteClass, 256> t{};
  for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
  t[','] = t['\n'] = t['\r'] = t['"'] = t['\0'] = kStop;
  return t;
}();

std::string fieldNumber(size_t index) { return "field " + std::to_string(index + 1); }

}  // namespace

CsvReader::CsvReader(std::string_view data, std::string source)
    : data_(data), source_(std::move(source)), p_(data.data()), end_(data.data() + data.size()) {
  if (data_.size() >= 3 && data_.substr(0, 3) == "\xEF\xBB\xBF") p_ += 3;
  if (!readRecord()) fail(1, "empty file: no header row of field names");
  header_.reserve(count_);
  for (size_t i = 0; i < count_; ++i) {
    if (fields_[i].empty()) fail(recordLine_, "the header's " + fieldNumber(i) + " has no name");
    for (size_t j = 0; j < i; ++j) {
      if (sameName(header_[j], fields_[i])) {
        fail(recordLine_, "duplicate field name \"" + std::string(fields_[i]) + "\" in the header (" +
                              fieldNumber(j) + " and " + fieldNumber(i) + ")");
      }
    }
    header_.emplace_back(fields_[i]);
  }
}

bool CsvReader::next() {
  if (!readRecord()) return false;
  if (count_ != header_.size()) {
    fail(recordLine_, "ragged row: " + std::to_string(count_) + " fields where the header has " +
                          std::to_string(header_.size()));
  }
  return true;
}

void CsvReader::fail(long long line, std::string_view what) const {
  throw Error(source_ + " line " + std::to_string(line) + ": " + std::string(what));
}

bool CsvReader::readRecord() {
  count_ = 0;
  escaped_.clear();
  scratch_.clear();
  for (;;) {  // empty lines are no records
    if (p_ == end_) return false;
    if (*p_ == '\n') {
      ++p_;
      ++line_;
    } else if (*p_ == '\r' && p_ + 1 < end_ && p_[1] == '\n') {
      p_ += 2;
      ++line_;
    } else {
      break;
    }
  }
  recordLine_ = line_;
  for (;;) {
    if (p_ < end_ && *p_ == '"') {
      readQuoted();
    } else {
      readUnquoted();
    }
    // Both readers stop at the end, a comma, LF or CRLF.
    if (p_ == end_) break;
    if (*p_ == ',') {
      ++p_;
      continue;
    }
    p_ += (*p_ == '\r') ? 2 : 1;
    ++line_;
    break;
  }
  for (const Escaped& e : escaped_) fields_[e.field] = std::string_view(scratch_.data() + e.offset, e.size);
  return true;
}

bool CsvReader::fieldInInput(size_t i) const {
  for (const Escaped& e : escaped_) {
    if (e.field == i) return false;
  }
  return true;
}

void CsvReader::addField(std::string_view text, int chars) {
  if (count_ == fields_.size()) {
    fields_.push_back(text);
    chars_.push_back(chars);
  } else {
    fields_[count_] = text;
    chars_[count_] = chars;
  }
  ++count_;
}

void CsvReader::readUnquoted() {
  const char* start = p_;
  int continuation = 0;
  for (;;) {
    const char* p = p_;
    while (p < end_ && kUnquoted[static_cast<unsigned char>(*p)] == kPlain) ++p;
    p_ = p;
    if (p == end_ || kUnquoted[static_cast<unsigned char>(*p)] == kStop) break;
    stepMultiByte(continuation);
  }
  if (p_ < end_) {
    const char c = *p_;
    if (c == '"') fail(line_, "quote inside the unquoted " + fieldNumber(count_));
    if (c == '\0') fail(line_, "NUL byte in " + fieldNumber(count_));
    if (c == '\r' && (p_ + 1 == end_ || p_[1] != '\n')) {
      fail(line_, "carriage return not followed by a line feed in " + fieldNumber(count_));
    }
  }
  const auto size = static_cast<size_t>(p_ - start);
  addField(std::string_view(start, size), static_cast<int>(size) - continuation);
}

void CsvReader::readQuoted() {
  const long long openLine = line_;
  ++p_;  // the opening quote
  const char* run = p_;  // start of the text not yet copied
  bool escaped = false;  // the field held "" and is assembled in scratch_
  size_t scratchStart = 0;
  int continuation = 0;
  size_t size = 0;
  for (;;) {
    if (p_ == end_) fail(openLine, "unterminated quoted " + fieldNumber(count_));
    const auto c = static_cast<unsigned char>(*p_);
    if (c >= 0x80) {
      stepMultiByte(continuation);
    } else if (c == '"') {
      if (p_ + 1 < end_ && p_[1] == '"') {
        if (!escaped) {
          escaped = true;
          scratchStart = scratch_.size();
        }
        scratch_.append(run, static_cast<size_t>(p_ + 1 - run));  // text and one quote
        p_ += 2;
        run = p_;
        continue;
      }
      if (escaped) {
        scratch_.append(run, static_cast<size_t>(p_ - run));
        size = scratch_.size() - scratchStart;
      } else {
        size = static_cast<size_t>(p_ - run);
      }
      ++p_;  // the closing quote
      break;
    } else if (c == '\n') {
      ++line_;
      ++p_;
    } else if (c == '\0') {
      fail(line_, "NUL byte in " + fieldNumber(count_));
    } else {
      ++p_;
    }
  }
  if (p_ < end_) {
    const char c = *p_;
    const bool ends = c == ',' || c == '\n' || (c == '\r' && p_ + 1 < end_ && p_[1] == '\n');
    if (!ends) fail(line_, "text after the closing quote of " + fieldNumber(count_));
  }
  if (escaped) escaped_.push_back(Escaped{count_, scratchStart, size});
  addField(escaped ? std::string_view() : std::string_view(run, size), static_cast<int>(size) - continuation);
}

void CsvReader::stepMultiByte(int& continuation) {
  const auto* u = reinterpret_cast<const unsigned char*>(p_);
  const auto lead = u[0];
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    low = 0xA0;  // below is an overlong form
  } else if (lead == 0xED) {
    length = 3;
    high = 0x9F;  // above are the surrogates U+D800..U+DFFF
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    low = 0x90;  // below is an overlong form
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    high = 0x8F;  // above is beyond U+10FFFF
  }
  bool valid = length != 0 && static_cast<size_t>(end_ - p_) >= length && u[1] >= low && u[1] <= high;
  for (size_t k = 2; valid && k < length; ++k) valid = (u[k] & 0xC0) == 0x80;
  if (!valid) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", lead);
    fail(line_, "invalid UTF-8 (sequence starting with byte " + std::string(byte) + ") in " +
                    fieldNumber(count_));
  }
  p_ += length;
  continuation += static_cast<int>(length) - 1;
}

}  // namespace dbhost::io
