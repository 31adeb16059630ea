// Cairo's output through the file layer: a cairo write function that hands
// the bytes to a file::OutputFile in blocks and keeps the first error, so
// that a full disk or a failed write is reported as the file layer words it.
// Cairo writes a PDF in pieces of a few bytes to a few kilobytes; gathered
// into blocks they cost one system call per block, not one per piece.
#pragma once

#include <cairo.h>

#include <exception>
#include <string>
#include <vector>

#include "file/file_system.h"

namespace dbhost::render {

class CairoStream {
 public:
  explicit CairoStream(file::OutputFile& out);
  CairoStream(const CairoStream&) = delete;
  CairoStream& operator=(const CairoStream&) = delete;

  // A cairo_write_func_t; `closure` is a CairoStream.
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length);

  // Rethrows the file layer's first error, if there was one.
  void rethrow() const;

  // Writes what is buffered, then rethrows as rethrow(). Call it once cairo
  // has written its last byte.
  void finish();

 private:
  bool drain();

  file::OutputFile& out_;
  std::vector<unsigned char> bytes_;
  std::exception_ptr error_;
};

// A cairo_write_func_t appending to a std::string (`closure`), for output
// painted on one thread and written on another.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length);

}  // namespace dbhost::render
