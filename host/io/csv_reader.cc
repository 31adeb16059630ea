#include "io/csv_reader.h"

#include <array>
#include <cstdio>
#include <string>

#include "dbhost/error.h"
#include "dbhost/field_type.h"
#include "io/field_text.h"
#include "io/text_decoder.h"
#include "io/text_excerpt.h"

namespace dbhost::io {

CsvReader::CsvReader(std::string_view data, std::string source, char delimiter)
    : data_(data),
      source_(std::move(source)),
      delimiter_(delimiter),
      p_(data.data()),
      end_(data.data() + data.size()) {
  for (int c = 0x80; c < 0x100; ++c) unquoted_[c] = kHigh;
  for (unsigned char c : {static_cast<unsigned char>(delimiter_), static_cast<unsigned char>('\n'),
                          static_cast<unsigned char>('\r'), static_cast<unsigned char>('"'),
                          static_cast<unsigned char>('\0')}) {
    unquoted_[c] = kStop;
  }
  if (data_.size() >= 3 && data_.substr(0, 3) == "\xEF\xBB\xBF") p_ += 3;
  readHeader();
}

void CsvReader::readHeader() {
  if (!readRecord()) fail(1, "empty file: no header row of field names");
  header_.reserve(count_);
  // Blank and repeated names are kept: the import gives such a column a
  // name of its own (io/import_columns.h).
  for (size_t i = 0; i < count_; ++i) header_.emplace_back(trimSpaces(fields_[i]));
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
    } else if (*p_ == '\r') {  // CRLF, or a CR alone (old Mac files)
      p_ += (p_ + 1 < end_ && p_[1] == '\n') ? 2 : 1;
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
    // Both readers stop at the end, a delimiter, LF, CRLF or CR.
    if (p_ == end_) break;
    if (*p_ == delimiter_) {
      ++p_;
      continue;
    }
    p_ += (*p_ == '\r' && p_ + 1 < end_ && p_[1] == '\n') ? 2 : 1;
    ++line_;
    break;
  }
  for (const Escaped& e : escaped_) fields_[e.field] = std::string_view(scratch_.data() + e.offset, e.size);
  return true;
}

bool CsvReader::recordIsEmpty() const {
  for (size_t i = 0; i < count_; ++i) {
    if (!fields_[i].empty()) return false;
  }
  return true;
}

void CsvReader::setField(size_t i, std::string_view text, int chars) {
  fields_[i] = text;
  chars_[i] = chars;
}

std::string CsvReader::fieldName(size_t index) const {
  if (index < header_.size() && !header_[index].empty()) return "field " + header_[index];
  return "field " + std::to_string(index + 1);
}

void CsvReader::checkLength(std::string_view text) const {
  if (text.size() > kMaxFieldBytes) {
    fail(recordLine_, fieldName(count_) + " holds " + std::to_string(text.size()) + " bytes (" +
                          quotedExcerpt(text) + "); a field holds at most " + std::to_string(kMaxFieldBytes));
  }
}

void CsvReader::addField(std::string_view text, int chars) {
  if (count_ == kMaxFields) {
    fail(recordLine_, std::string(header_.empty() ? "the header" : "the record") + " has more than " +
                          std::to_string(kMaxFields) + " fields; a table holds at most " +
                          std::to_string(kMaxFields));
  }
  checkLength(text);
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
    while (p < end_ && unquoted_[static_cast<unsigned char>(*p)] == kPlain) ++p;
    p_ = p;
    if (p == end_ || unquoted_[static_cast<unsigned char>(*p)] == kStop) break;
    stepMultiByte(continuation);
  }
  if (p_ < end_) {
    const char c = *p_;
    if (c == '"') fail(line_, "quote inside the unquoted " + fieldName(count_));
    if (c == '\0') failNul();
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
    if (p_ == end_) fail(openLine, "unterminated quoted " + fieldName(count_));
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
    } else if (c == '\r') {  // text; a CR alone is a line of the file too
      ++p_;
      if (p_ == end_ || *p_ != '\n') ++line_;
    } else if (c == '\0') {
      failNul();
    } else {
      ++p_;
    }
  }
  if (p_ < end_) {
    const char c = *p_;
    const bool ends = c == delimiter_ || c == '\n' || c == '\r';
    if (!ends) fail(line_, "text after the closing quote of " + fieldName(count_));
  }
  if (escaped) {
    checkLength(std::string_view(scratch_.data() + scratchStart, size));
    escaped_.push_back(Escaped{count_, scratchStart, size});
  }
  addField(escaped ? std::string_view() : std::string_view(run, size), static_cast<int>(size) - continuation);
}

std::string_view CsvReader::wordAt(const char* at) const {
  constexpr ptrdiff_t kMaxReach = 30;
  const auto ends = [this](char c) {
    return c == ' ' || c == delimiter_ || c == '"' || c == '\n' || c == '\r' || c == '\t' || c == '\0';
  };
  const char* begin = at;
  while (begin > data_.data() && at - begin < kMaxReach && !ends(begin[-1])) --begin;
  const char* end = at + 1;
  while (end < end_ && end - at < kMaxReach && !ends(*end)) ++end;
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

void CsvReader::failNul() const {
  // UTF-16 without a byte order mark: every other byte of ASCII text is NUL.
  std::string advice;
  const std::string_view start = data_.substr(0, 64);
  size_t evenNuls = 0, oddNuls = 0;
  for (size_t i = 0; i < start.size(); ++i) (i % 2 == 0 ? evenNuls : oddNuls) += start[i] == '\0';
  if (start.size() >= 4 && oddNuls * 4 >= start.size() && evenNuls == 0) {
    advice = ": the file looks like UTF-16 (little-endian) without a byte order mark; import it with "
             "--encoding utf-16le";
  } else if (start.size() >= 4 && evenNuls * 4 >= start.size() && oddNuls == 0) {
    advice = ": the file looks like UTF-16 (big-endian) without a byte order mark; import it with "
             "--encoding utf-16be";
  }
  fail(line_, "NUL byte in " + fieldName(count_) + advice);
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
    fail(line_, "invalid UTF-8 (a sequence starting with the byte " + std::string(byte) + ") in " +
                    fieldName(count_) + ": the file is not in UTF-8. " + encodingAdvice(data_, wordAt(p_)));
  }
  p_ += length;
  continuation += static_cast<int>(length) - 1;
}

}  // namespace dbhost::io
