// A std::ostream over a file::OutputFile, for writers that produce a stream
// (CSV, text). Bytes are buffered and handed to the file layer in blocks; a
// stream cannot carry the file layer's error, so finish() flushes and
// throws it.
#pragma once

#include <exception>
#include <ostream>
#include <streambuf>
#include <vector>

#include "file/file_system.h"

namespace dbhost::file {

class OutputStream : public std::ostream {
 public:
  explicit OutputStream(OutputFile& out);

  // Writes what is buffered. Throws dbhost::Error with the first failure of
  // any write made through the stream (a full disk, say).
  void finish();

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(OutputFile& out);
    void rethrow() const;

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    bool drain();
    OutputFile& out_;
    std::vector<char> bytes_;
    std::exception_ptr error_;
  };
  Buffer buffer_;
};

}  // namespace dbhost::file
