// The copy way of an insert and the flushes of staged files: an insert's
// answer, and the target of an insert into an empty table, hold exactly the
// records of INSERTED.DB, so they are made as byte copies of its finished
// file instead of by SQL; and staged files filled side by side are flushed
// by the job that filled them, so that they reach the disk together and
// their commits find nothing left to flush.
#pragma once

#include <filesystem>

#include "file/file_system.h"

namespace dbhost::query {

// Writes the file's data to disk now, through `files`. Throws dbhost::Error
// naming the file when it cannot be opened or flushed.
void flushFile(const std::filesystem::path& file, file::FileSystem& files = file::realFileSystem());

// Copies the finished file `from` over the staged file `to`, and with `flush`
// flushes the copy, through `files` (OutputFile::copyFrom: in the kernel
// where it can, else by reads and writes). REQUIRES: no connection has
// either open. Throws dbhost::Error naming both files and the cause (a full
// disk among them) when the copy fails.
void copyTableFile(const std::filesystem::path& from, const std::filesystem::path& to, bool flush,
                   file::FileSystem& files = file::realFileSystem());

}  // namespace dbhost::query
