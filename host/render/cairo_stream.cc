#include "render/cairo_stream.h"

#include <cstring>

namespace dbhost::render {

namespace {
constexpr std::size_t kBlock = 1 << 16;
}

CairoStream::CairoStream(file::OutputFile& out) : out_(out) { bytes_.reserve(kBlock); }

bool CairoStream::drain() {
  if (error_) return false;
  try {
    if (!bytes_.empty()) out_.writeAll(bytes_.data(), bytes_.size());
    bytes_.clear();
    return true;
  } catch (...) {
    error_ = std::current_exception();
    return false;
  }
}

cairo_status_t CairoStream::write(void* closure, const unsigned char* data, unsigned int length) {
  auto& stream = *static_cast<CairoStream*>(closure);
  if (stream.error_) return CAIRO_STATUS_WRITE_ERROR;
  if (stream.bytes_.size() + length > kBlock && !stream.drain()) return CAIRO_STATUS_WRITE_ERROR;
  stream.bytes_.insert(stream.bytes_.end(), data, data + length);
  if (stream.bytes_.size() >= kBlock && !stream.drain()) return CAIRO_STATUS_WRITE_ERROR;
  return CAIRO_STATUS_SUCCESS;
}

void CairoStream::rethrow() const {
  if (error_) std::rethrow_exception(error_);
}

void CairoStream::finish() {
  drain();
  rethrow();
}

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace dbhost::render
