// The whole contents of an input file as one read-only block of memory.
//
// A regular file is mapped (mmap) and read sequentially by the kernel's
// read-ahead, so a large CSV costs no copy; anything else (a pipe, a device)
// is read into memory in big blocks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dbhost::io {

class MappedFile {
 public:
  // Opens and maps `path`. Throws dbhost::Error naming the file when it
  // cannot be opened, read or mapped.
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // The file's bytes; valid while this object lives.
  std::string_view data() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  std::string copy_;  // contents of a file that cannot be mapped
};

}  // namespace dbhost::io
