/*
 * Turns the digits of a tracking and a routing code into 65 bar letters through libzint, which is
 * loaded at run time rather than linked. zint() keeps either the library's functions or a failure
 * message, and the constructor throws that message, so an encoder that exists has functions to
 * call. Each encoder owns one zint symbol, reused by every encode() and freed by the destructor.
 * Since encode() writes to that symbol, two threads must not share an encoder.
 */
#include "render/imb_encoder.h"

#include <dlfcn.h>
#include <zint.h>

#include <algorithm>
#include <cstring>

#include "dbhost/error.h"

namespace dbhost::render {

namespace {

// The exact soname matters because the code reads zint_symbol's fields directly: the library must
// lay them out as the zint.h compiled in here does.
constexpr const char* kZintLibrary = "libzint.so.2.11";

// The four functions of libzint the encoder calls, looked up once.
struct Zint {
  // decltype takes only the types from zint.h, so these lines make no link-time reference to
  // libzint.
  decltype(&ZBarcode_Create) create = nullptr;
  decltype(&ZBarcode_Clear) clear = nullptr;
  decltype(&ZBarcode_Delete) destroy = nullptr;
  decltype(&ZBarcode_Encode) encode = nullptr;
  std::string failure;  // why it could not be loaded, or empty
};

const Zint& zint() {
  // A local static is initialised once, even when threads race to it. A failed load is kept too,
  // and not tried again in this process.
  static const Zint loaded = [] {
    Zint z;
    // RTLD_NOW resolves the library's symbols here, so an unresolved one fails the load instead of
    // a later call.
    void* library = dlopen(kZintLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
      const char* why = dlerror();
      z.failure = std::string("Intelligent Mail barcodes need the barcode library ") + kZintLibrary +
                  " (Debian's libzint2.11), which cannot be loaded (" + (why ? why : "unknown reason") +
                  "): install it (scripts/setup.sh does), or leave imb_mailer_id unset to print without barcodes";
      return z;
    }
    z.create = reinterpret_cast<decltype(&ZBarcode_Create)>(dlsym(library, "ZBarcode_Create"));
    z.clear = reinterpret_cast<decltype(&ZBarcode_Clear)>(dlsym(library, "ZBarcode_Clear"));
    z.destroy = reinterpret_cast<decltype(&ZBarcode_Delete)>(dlsym(library, "ZBarcode_Delete"));
    z.encode = reinterpret_cast<decltype(&ZBarcode_Encode)>(dlsym(library, "ZBarcode_Encode"));
    // One absent function counts as a failed load, so no null pointer is ever called.
    if (!z.create || !z.clear || !z.destroy || !z.encode)
      z.failure = std::string("the barcode library ") + kZintLibrary + " lacks the functions dbhost calls";
    return z;
  }();
  return loaded;
}

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// zint 2.11 keeps a row's modules one bit each, the first module in the
// low bit of the row's first byte.
bool moduleSet(const zint_symbol& symbol, int row, int column) {
  // The byte is column / 8 and the bit column % 8: column 10 is bit 2 of byte 1.
  return ((symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1) != 0;
}

}  // namespace

ImbEncoder::ImbEncoder() {
  const Zint& z = zint();
  if (!z.failure.empty()) throw Error(z.failure);
  symbol_ = z.create();
  if (symbol_ == nullptr) throw Error("the barcode encoder (zint) could not be made: out of memory");
}

ImbEncoder::~ImbEncoder() { zint().destroy(symbol_); }

std::string ImbEncoder::encode(std::string_view tracking, std::string_view routing) {
  if (tracking.size() != 20 || !allDigits(tracking))
    throw Error("an Intelligent Mail tracking code is 20 digits, not \"" + std::string(tracking) + "\"");
  if (tracking[1] > '4')
    throw Error("the second digit of an Intelligent Mail tracking code (of the barcode ID) is 0 to 4, not " +
                std::string(1, tracking[1]) + " in \"" + std::string(tracking) + "\"");
  // allDigits() holds for empty text, so an empty routing code passes.
  if (!allDigits(routing) || (routing.size() != 0 && routing.size() != 5 && routing.size() != 9 && routing.size() != 11))
    throw Error("an Intelligent Mail routing code is 0, 5, 9 or 11 digits, not \"" + std::string(routing) + "\"");
  // zint reads "TRACKING" or "TRACKING-ROUTING".
  char input[33];
  // The longest input is 20 + 1 + 11 = 32 characters, which fits the buffer. zint gets the length,
  // so no terminator is written.
  std::memcpy(input, tracking.data(), 20);
  std::size_t length = 20;
  if (!routing.empty()) {
    input[length++] = '-';
    std::memcpy(input + length, routing.data(), routing.size());
    length += routing.size();
  }
  const Zint& z = zint();
  // The reused symbol still holds the previous barcode, which must go before the next is encoded.
  z.clear(symbol_);
  symbol_->symbology = BARCODE_USPS_IMAIL;
  const int status = z.encode(symbol_, reinterpret_cast<const unsigned char*>(input), static_cast<int>(length));
  // Statuses below ZINT_ERROR are success or warnings, and the barcode is made.
  if (status >= ZINT_ERROR)
    throw Error("the Intelligent Mail barcode of " + std::string(input, length) + " cannot be made: " + symbol_->errtxt);
  // Three rows (ascenders, trackers, descenders) of 129 modules: a bar in
  // every even column, a space in every odd one.
  if (symbol_->rows != 3 || symbol_->width != 2 * kImbBars - 1)
    throw Error("the barcode encoder (zint) gave an Intelligent Mail barcode of an unknown shape");
  std::string bars(kImbBars, 'T');
  // Bar i stands in column 2 * i, so the last, bar 64, is in column 128. The tracker row is not
  // read, as every bar has that part.
  for (int i = 0; i < kImbBars; ++i) {
    const bool up = moduleSet(*symbol_, 0, 2 * i), down = moduleSet(*symbol_, 2, 2 * i);
    bars[static_cast<std::size_t>(i)] = up && down ? 'F' : up ? 'A' : down ? 'D' : 'T';
  }
  return bars;
}

std::string encodeImb(std::string_view tracking, std::string_view routing) {
  ImbEncoder encoder;
  return encoder.encode(tracking, routing);
}

}  // namespace dbhost::render
