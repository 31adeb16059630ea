#include "query/ways/table_copy.h"

#include <string>

#include "dbhost/error.h"

namespace dbhost::query {

void flushFile(const std::filesystem::path& file, file::FileSystem& files) { files.sync(file); }

void copyTableFile(const std::filesystem::path& from, const std::filesystem::path& to, bool flush,
                   file::FileSystem& files) {
  try {
    const std::unique_ptr<file::OutputFile> out = files.openForUpdate(to);
    // Written over from the start and cut to the copy's end, never cut to
    // nothing first: ext4 writes a file cut to nothing out at its close.
    out->rewind();
    out->copyFrom(from);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(from, ec);
    if (ec) throw Error("cannot read " + from.filename().string() + ": " + ec.message());
    out->truncate(size);
    if (flush) out->sync();
    out->close();
  } catch (const Error& e) {
    throw Error("cannot copy " + from.filename().string() + " to " + to.filename().string() + ": " + e.what());
  }
}

}  // namespace dbhost::query
