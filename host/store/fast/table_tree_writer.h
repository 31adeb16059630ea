// Writes the records of a new table file straight into the pages of its
// records table: leaves filled in position order, then the interior pages
// above them, then the file header. A table written in position order is
// filled so several times faster than by prepared INSERTs one record at a
// time (bench/store/fill_bench.cc, figures in bench/store/README.md), and
// the result is an ordinary SQLite file that any SQLite tool reads.
//
// The writer works on a fresh table file that no connection has open (a
// StagedTable's file before it is committed): its records table empty, no
// index on it, no free pages, no auto-vacuum. The pages it writes follow the
// file's last page; the root page of the records table is written last, so
// until finish() the file is the empty table it was, and abandon() puts it
// back exactly so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file/file_system.h"

namespace dbhost::store {

class TableTreeWriter {
 public:
  // Opens `file` for writing its records through `files`. Throws
  // dbhost::Error when it cannot be opened or is not laid out as a fresh
  // table file.
  explicit TableTreeWriter(const std::filesystem::path& file, file::FileSystem& files = file::realFileSystem());
  // Abandons the records unless finish() ran.
  ~TableTreeWriter();
  TableTreeWriter(const TableTreeWriter&) = delete;
  TableTreeWriter& operator=(const TableTreeWriter&) = delete;

  // Adds a record at `position` with `record` in SQLite's record format
  // (see record_encoder.h). Throws dbhost::Error when the position does not
  // rise over the last one, or on a failed write.
  void append(std::int64_t position, std::string_view record);

  // Writes the pages still held, the interior pages and the header: the
  // file then holds the records. Does not flush. Throws dbhost::Error on a
  // failed write, after which the file is put back as it was. In a build
  // without NDEBUG the finished file must pass SQLite's PRAGMA quick_check
  // and hold count() records, or finish() throws dbhost::Error and puts the
  // file back: every table the writer makes in the tests is so checked.
  void finish();

  // Drops the records written so far: the file is again the empty table it
  // was. For a caller that writes the records another way after all.
  void abandon() noexcept;
  // False when the last abandon() could not put the file back: the caller
  // must not use the file.
  bool restored() const { return restored_; }

  std::int64_t count() const { return count_; }

 private:
  struct Child {
    std::uint32_t page;
    std::int64_t lastKey;
  };

  void startLeaf();
  void closeLeaf(std::uint32_t page);
  std::uint32_t writeOverflow(std::string_view rest);
  // Groups `children` under interior pages; the top one goes to the root.
  void writeInterior(std::vector<Child> children);
  void writePage(std::uint32_t page, const std::string& bytes);
  void flushRun();
  void updateHeader();
  // Throws dbhost::Error unless SQLite finds the file sound and holding
  // count_ records (the check of a build without NDEBUG).
  void verify() const;

  std::filesystem::path file_;
  std::unique_ptr<file::OutputFile> out_;
  std::uint32_t pageSize_ = 0;
  std::uint32_t usable_ = 0;  // bytes of a page that hold content
  std::uint32_t root_ = 0;
  std::uint32_t originalPages_ = 0;
  std::uint32_t nextPage_ = 0;  // the next page to allocate
  bool finished_ = false;
  bool restored_ = true;
  // As they were, for abandon().
  std::string headerBefore_;
  std::string rootBefore_;

  // The leaf being filled.
  std::string leaf_;
  std::uint32_t leafCells_ = 0;
  std::uint32_t leafTop_ = 0;  // where its cell content begins
  std::vector<Child> leaves_;  // the leaves written, in order

  // Consecutive pages waiting to be written with one call.
  std::string run_;
  std::uint32_t runFirst_ = 0;

  std::int64_t count_ = 0;
  std::int64_t lastKey_ = 0;
  std::string cell_;
};

}  // namespace dbhost::store
