// Cairo's output through the file layer: a cairo write function that hands
// every byte to a file::OutputFile and keeps the first error, so that a full
// disk or a failed write is reported as the file layer words it.
#pragma once

#include <cairo.h>

#include <exception>

#include "file/file_system.h"

namespace dbhost::render {

struct CairoStream {
  file::OutputFile& out;
  std::exception_ptr error;  // the first failure of out.writeAll()

  // A cairo_write_func_t; `closure` is a CairoStream.
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto& stream = *static_cast<CairoStream*>(closure);
    if (stream.error) return CAIRO_STATUS_WRITE_ERROR;
    try {
      stream.out.writeAll(data, length);
      return CAIRO_STATUS_SUCCESS;
    } catch (...) {
      stream.error = std::current_exception();
      return CAIRO_STATUS_WRITE_ERROR;
    }
  }

  // Rethrows the file layer's error if there was one.
  void rethrow() const {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace dbhost::render
