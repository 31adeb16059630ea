// A finished table file copied over a staged one: the copy is the source's
// bytes exactly, whatever the staged file held before (longer or shorter),
// and it is flushed only when asked.
#include "query/ways/table_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/file/read_all.h"
#include "tests/file/recording_file_system.h"

namespace dbhost::query {
namespace {

namespace fs = std::filesystem;

TEST(TableCopy, TheCopyIsTheSourceExactlyAndIsFlushedOnlyWhenAsked) {
  const fs::path dir = fs::temp_directory_path() / ("table_copy_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path from = dir / "INSERTED.DB", to = dir / ".ANSWER.DB.partial";
  const std::string source(100000, 's');
  std::ofstream(from, std::ios::binary) << source;
  struct Case {
    std::size_t stagedBytes;
    bool flush;
  };
  for (const Case& c : {Case{300000, false}, Case{3000, true}, Case{0, false}}) {
    SCOPED_TRACE(c.stagedBytes);
    std::ofstream(to, std::ios::binary | std::ios::trunc) << std::string(c.stagedBytes, 'o');
    testing::RecordingFileSystem disk;
    copyTableFile(from, to, c.flush, disk);
    EXPECT_EQ(file::readAll(to), source);
    EXPECT_EQ(disk.steps().size(), c.flush ? 1u : 0u) << ::testing::PrintToString(disk.steps());
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dbhost::query
