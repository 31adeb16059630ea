// Sort keys (see sort_key.h).
#include "store/fast/sort_key.h"

#include <bit>
#include <cstring>

namespace dbhost::store {

namespace {

enum class Stored { Integer, Real, Text };

Stored storedAs(const FieldType& type) {
  switch (type.kind) {
    case TypeKind::Number: return Stored::Real;
    case TypeKind::Money:
    case TypeKind::Integer:
    case TypeKind::Logical: return Stored::Integer;
    case TypeKind::Alpha:
    case TypeKind::Date: return Stored::Text;
  }
  return Stored::Text;
}

void appendBigEndian(std::string& key, std::uint64_t bits) {
  char bytes[8];
  for (int i = 7; i >= 0; --i) {
    bytes[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  key.append(bytes, sizeof bytes);
}

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

}  // namespace

void appendBlankKey(std::string& key, const FieldType& type) {
  // A text has no tag byte, so its blank takes two bytes that sort before
  // every text's first two (the empty text is 0x00 0x01).
  if (storedAs(type) == Stored::Text) {
    key.append(2, '\0');
  } else {
    key.push_back('\0');
  }
}

void appendIntegerKey(std::string& key, std::int64_t value) {
  key.push_back('\x01');
  appendBigEndian(key, static_cast<std::uint64_t>(value) ^ kSignBit);
}

void appendRealKey(std::string& key, double value) {
  if (value == 0) value = 0;  // -0.0 equals 0.0
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // Positive numbers rise with their bits once the sign bit is set; negative
  // ones fall, so all their bits are inverted.
  bits = (bits & kSignBit) ? ~bits : bits | kSignBit;
  key.push_back('\x01');
  appendBigEndian(key, bits);
}

void appendTextKey(std::string& key, std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Copy the run of bytes that need no escape in one go.
    const char* run = p;
    while (p < end && static_cast<unsigned char>(*p) > 0x01) ++p;
    key.append(run, static_cast<size_t>(p - run));
    if (p < end) {
      key.push_back('\x01');
      key.push_back(*p == '\0' ? '\x01' : '\x02');
      ++p;
    }
  }
  key.push_back('\0');
  key.push_back('\x01');
}

void appendPositionKey(std::string& key, std::int64_t position) {
  appendBigEndian(key, static_cast<std::uint64_t>(position) ^ kSignBit);
}

bool appendColumnSortKey(std::string& key, sqlite3_stmt* stmt, int column, const FieldType& type) {
  const int stored = sqlite3_column_type(stmt, column);
  if (stored == SQLITE_NULL) {
    appendBlankKey(key, type);
    return true;
  }
  switch (storedAs(type)) {
    case Stored::Integer:
      if (stored != SQLITE_INTEGER) return false;
      appendIntegerKey(key, sqlite3_column_int64(stmt, column));
      return true;
    case Stored::Real:
      if (stored != SQLITE_FLOAT) return false;
      appendRealKey(key, sqlite3_column_double(stmt, column));
      return true;
    case Stored::Text: {
      if (stored != SQLITE_TEXT) return false;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      appendTextKey(key, std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))));
      return true;
    }
  }
  return false;
}

}  // namespace dbhost::store
