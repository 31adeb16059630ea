// Sorting a table file: the records are read in their order, each with a
// sort key (sort_key.h) built from the sort fields and its old position,
// sorted by a RecordSorter within a fixed memory budget, and written in the
// new order to a staged copy of the table that replaces the file only when
// complete. The positions are rewritten rank * kPosStep.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dbhost/field_type.h"
#include "file/file_system.h"
#include "store/fast/record_sorter.h"
#include "store/replaced_files.h"

namespace dbhost::store {

// Reorders the records of `file`, a table with `schema`, ascending on
// `fields` (names, case-insensitive): blanks first, numbers by value, text
// in binary order, records with equal fields in their old order.
// The table is read by one thread, or by several when it is large or
// `options.ranges` asks for more than one.
// REQUIRES: the caller holds the directory's write lock.
// Throws dbhost::Error starting "sort NAME: " on an unknown field, a value
// that is not of its field's stored type, a temporary file that cannot be
// written or read (a full disk), records that do not come out in order or
// in full, or a failure to write the table; the file is then as it was.
// With `disposal`, the unsorted file is freed in the background. The run
// files of the sort (in `options.tempDir`) and the sorted table, written,
// flushed and renamed in, all go through `files`.
void sortTable(const std::filesystem::path& file, const Schema& schema, const std::vector<std::string>& fields,
               const RecordSorter::Options& options = {}, ReplacedFiles* disposal = nullptr,
               file::FileSystem& files = file::realFileSystem());

}  // namespace dbhost::store
