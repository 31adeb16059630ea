// What a folder of table files asks of the machinery that makes some of its
// operations faster, which the store's plain code does not implement: the
// sort, the aids a cursor is given and where replaced files are freed. The
// machinery implements it (store/fast/machinery_ways.h); the catalog is given one
// when it is built.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbhost/field_type.h"
#include "file/file_system.h"
#include "store/replaced_files.h"
#include "store/table_cursor.h"

namespace dbhost::store {

class FolderWays {
 public:
  virtual ~FolderWays() = default;

  // Where the files that tables made anew replace are freed. Lives as long
  // as this object.
  virtual ReplacedFiles& replacedFiles() = 0;

  // Reorders the records of `file`, a table with `schema`, ascending on
  // `fields` (names, case-insensitive): blanks first, records with equal
  // fields in their old order, positions rewritten evenly spaced; the file
  // is replaced whole, through `files`, and the unsorted one freed through
  // replacedFiles(). REQUIRES: the caller holds the directory's write lock.
  // Throws dbhost::Error starting "sort NAME: ", the file then as it was.
  virtual void sort(const std::filesystem::path& file, const Schema& schema, const std::vector<std::string>& fields,
                    file::FileSystem& files) = 0;

  // The aids of a cursor about to be opened: a search aid when
  // `searchWithMaps`, and the folding of its log while it posts.
  virtual TableCursor::Aids cursorAids(bool searchWithMaps) = 0;
};

// The machinery's ways (defined in fast/machinery_ways.cc).
std::unique_ptr<FolderWays> machineryWays();

}  // namespace dbhost::store
