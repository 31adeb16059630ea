// A file the user names for output, written so that nothing is lost or
// overwritten by accident.
//
// A regular file (or a name that does not exist yet) is written to a new
// temporary file beside it, created with O_CREAT|O_EXCL|O_NOFOLLOW under a
// name no other command uses (".NAME.<pid>.<random>.partial"), so that a
// symbolic link planted under that name is never followed. commit() syncs
// it to disk and renames it over the target; without commit() the
// temporary is removed and the target is as it was. A target that is a
// symbolic link to a regular file has the file it points to replaced, the
// link kept. A device, FIFO or socket (/dev/null, a named pipe) is written
// directly, as it cannot be replaced by a rename.
//
// Refused, with nothing written: a directory, a symbolic link that points
// nowhere, anything else that is not a regular file, and a table file (a
// file that starts as an SQLite database does), which an output must never
// replace.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace dbhost::io {

class OutputFile {
 public:
  // Opens `target` for writing. Throws dbhost::Error naming the file when
  // it is refused (above) or the temporary cannot be created.
  explicit OutputFile(const std::filesystem::path& target);
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The stream to write the contents to; unbuffered (write through a large
  // buffer of your own).
  std::ostream& stream() { return stream_; }

  // Throws dbhost::Error naming the target and the system's reason when a
  // write to the stream failed (a full disk); does nothing otherwise.
  void throwIfFailed() const;

  // Puts the written contents in place: syncs the temporary to disk and
  // renames it over the target (a direct target is only closed). Throws
  // dbhost::Error when a write, the sync, the close or the rename fails;
  // the target is then as it was.
  void commit();

  // True when the target is written directly (a device, FIFO or socket).
  bool direct() const { return temp_.empty(); }

 private:
  // Writes to a descriptor, remembering the first error.
  class DescriptorBuffer : public std::streambuf {
   public:
    int fd = -1;
    int error = 0;

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
  };

  std::filesystem::path target_;  // the file replaced, a symbolic link followed
  std::filesystem::path temp_;    // empty when written directly
  DescriptorBuffer buffer_;
  std::ostream stream_{&buffer_};
  bool committed_ = false;
};

}  // namespace dbhost::io
