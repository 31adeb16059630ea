#include "query/ways/table_copy.h"

#include <string>

#include "dbhost/error.h"

namespace dbhost::query {

void flushFile(const std::filesystem::path& file, file::FileSystem& files) { files.sync(file); }

void copyTableFile(const std::filesystem::path& from, const std::filesystem::path& to, bool flush,
                   file::FileSystem& files) {
  try {
    const std::unique_ptr<file::OutputFile> out = files.openForUpdate(to);
    out->truncate(0);
    out->copyFrom(from);
    if (flush) out->sync();
    out->close();
  } catch (const Error& e) {
    throw Error("cannot copy " + from.filename().string() + " to " + to.filename().string() + ": " + e.what());
  }
}

}  // namespace dbhost::query
