// Records in SQLite's record format (see record_encoder.h).
#include "store/fast/record_encoder.h"

#include <bit>
#include <cstring>

#include "store/storage_class.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

// Serial types of the record format.
constexpr std::uint64_t kSerialNull = 0;
constexpr std::uint64_t kSerialReal = 7;
constexpr std::uint64_t kSerialZero = 8;
constexpr std::uint64_t kSerialOne = 9;
// A blob of n bytes has type 12 + 2n and a text 13 + 2n, so the type's parity tells the two apart
// and its size gives the length.
constexpr std::uint64_t kSerialBlobBase = 12;
constexpr std::uint64_t kSerialTextBase = 13;

// Keeps only the low `bytes` bytes of `value`, highest first. A negative integer cut this way
// stays valid two's complement: -2 in one byte is FE.
void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

int varintLength(std::uint64_t value) {
  // Eight bytes of seven bits hold 56 bits; anything larger takes the nine-byte form, whose last
  // byte carries eight. appendVarint must switch at the same limit, since appendTo relies on this
  // length.
  if (value > (std::uint64_t{1} << 56) - 1) return 9;
  int n = 1;
  while (value > 0x7F) {
    value >>= 7;
    ++n;
  }
  return n;
}

void appendVarint(std::string& out, std::uint64_t value) {
  if (value <= 0x7F) {
    out.push_back(static_cast<char>(value));
    return;
  }
  char bytes[9];
  if (value > (std::uint64_t{1} << 56) - 1) {
    // Nine bytes: eight of seven bits, the last with all eight.
    bytes[8] = static_cast<char>(value & 0xFF);
    value >>= 8;
    for (int i = 7; i >= 0; --i) {
      bytes[i] = static_cast<char>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    out.append(bytes, 9);
    return;
  }
  // Seven-bit groups come out lowest first and are then turned round. 300 gives AC, 82; clearing
  // the first one's high bit makes it 2C, and the bytes written are 82 2C.
  int n = 0;
  char reversed[9];
  do {
    reversed[n++] = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  } while (value != 0);
  reversed[0] = static_cast<char>(reversed[0] & 0x7F);  // the last byte ends the varint
  for (int i = 0; i < n; ++i) bytes[i] = reversed[n - 1 - i];
  out.append(bytes, static_cast<std::size_t>(n));
}

void RecordEncoder::begin() {
  types_.clear();
  body_.clear();
  types_.push_back(static_cast<char>(kSerialNull));
}

void RecordEncoder::addNull() { types_.push_back(static_cast<char>(kSerialNull)); }

void RecordEncoder::addInteger(std::int64_t value) {
  // Zero and one are told by their serial type alone and add nothing to the body.
  if (value == 0 || value == 1) {
    types_.push_back(static_cast<char>(value == 0 ? kSerialZero : kSerialOne));
    return;
  }
  // The fewest bytes that hold the value in two's complement: 1, 2, 3, 4, 6
  // or 8, serial types 1 to 6.
  static constexpr struct {
    int bytes;
    std::uint64_t type;
  } kSizes[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 5}, {8, 6}};
  for (const auto& size : kSizes) {
    const int bits = 8 * size.bytes;
    // The widest size takes whatever is left, so its limit is not computed: 1 << 63 does not fit
    // an int64. 200 fails the one-byte limit of 128 and is stored as type 2 with bytes 00 C8.
    const std::int64_t limit = bits == 64 ? 0 : std::int64_t{1} << (bits - 1);
    if (bits == 64 || (value >= -limit && value < limit)) {
      appendVarint(types_, size.type);
      appendBigEndian(body_, static_cast<std::uint64_t>(value), size.bytes);
      return;
    }
  }
}

void RecordEncoder::addReal(double value) {
  types_.push_back(static_cast<char>(kSerialReal));
  appendBigEndian(body_, std::bit_cast<std::uint64_t>(value), 8);
}

void RecordEncoder::addText(std::string_view text) {
  appendVarint(types_, kSerialTextBase + 2 * static_cast<std::uint64_t>(text.size()));
  body_.append(text);
}

void RecordEncoder::addBlob(std::string_view bytes) {
  appendVarint(types_, kSerialBlobBase + 2 * static_cast<std::uint64_t>(bytes.size()));
  body_.append(bytes);
}

void RecordEncoder::addStored(const Value& value, const Field& field) {
  // The conversion comes first, so a value that storedValue rejects adds nothing to the record.
  addInStorageClass(*this, storedValue(value, field));
}

void RecordEncoder::addValue(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: addNull(); return;
    case SQLITE_INTEGER: addInteger(sqlite3_value_int64(value)); return;
    case SQLITE_FLOAT: addReal(sqlite3_value_double(value)); return;
    case SQLITE_TEXT: {
      // The text is fetched before its size: the call may convert the value to UTF-8, and the byte
      // count must be that of the converted text.
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      addText({text, static_cast<std::size_t>(sqlite3_value_bytes(value))});
      return;
    }
    default: {
      const auto* blob = static_cast<const char*>(sqlite3_value_blob(value));
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      // SQLite returns a null pointer for a blob of no bytes, so the view is then made without it.
      addBlob(size ? std::string_view(blob, size) : std::string_view());
      return;
    }
  }
}

void RecordEncoder::appendTo(std::string& out) const {
  // The header's length counts its own varint.
  std::uint64_t header = types_.size() + 1;
  // A longer length can itself need a longer varint. With 126 type bytes the header is 127 and one
  // byte suffices; with 127 the first guess of 128 needs two, so it becomes 129, which holds.
  while (static_cast<std::uint64_t>(varintLength(header)) + types_.size() != header) {
    header = types_.size() + static_cast<std::uint64_t>(varintLength(header));
  }
  appendVarint(out, header);
  out.append(types_);
  out.append(body_);
}

}  // namespace dbhost::store
