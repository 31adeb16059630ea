// libFuzzer target: the page writer against prepared INSERTs. Each input is
// decoded into a table (page size, columns, records of every serial type and
// overflow sizes) and written both ways; the two files must read back alike
// and the written one must pass quick_check (tests/store/tree_writer_differential.h).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tree_writer_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch folder per fuzzing process, reused by every input.
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("dbhost-fuzz-tree-writer-" + std::to_string(::getpid()));
  const auto result = dbhost::store::testing::compareWriterWithInserts(data, size, dir);
  if (!result.agree) {
    std::fprintf(stderr, "tree writer and inserts differ (%lld records, page size %u): %s\n",
                 static_cast<long long>(result.records), result.pageSize, result.difference.c_str());
    __builtin_trap();
  }
  return 0;
}
