/*
 * Collects stream output in a 64 KiB block and passes it to an OutputFile when the block fills or
 * the stream is flushed; a failed write is kept as an exception, which finish() rethrows after its
 * flush.
 */
#include "file/output_stream.h"

namespace dbhost::file {

OutputStream::Buffer::Buffer(OutputFile& out) : out_(out), bytes_(1 << 16) {
  setp(bytes_.data(), bytes_.data() + bytes_.size());
}

bool OutputStream::Buffer::drain() {
  // After a failure nothing more is written, so the first error is the one kept.
  if (error_) return false;
  try {
    out_.writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  } catch (...) {
    error_ = std::current_exception();
    return false;
  }
  setp(bytes_.data(), bytes_.data() + bytes_.size());
  return true;
}

OutputStream::Buffer::int_type OutputStream::Buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

int OutputStream::Buffer::sync() { return drain() ? 0 : -1; }

void OutputStream::Buffer::rethrow() const {
  if (error_) std::rethrow_exception(error_);
}

OutputStream::OutputStream(OutputFile& out) : std::ostream(nullptr), buffer_(out) { rdbuf(&buffer_); }

void OutputStream::finish() {
  flush();
  buffer_.rethrow();
}

}  // namespace dbhost::file
