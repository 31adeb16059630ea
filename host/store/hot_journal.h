// A table file whose change was cut off (the process was killed mid-commit)
// has a rollback journal beside it ("NAME.DB-journal") that SQLite applies
// the next time the file is opened for writing. A connection that may only
// read cannot apply it and fails on its first read, as if the file were
// damaged. This settles such a journal before a read-only open.
#pragma once

#include <filesystem>

namespace dbhost::store {

// When `file` has a journal beside it that no live connection is using (a
// hot journal), rolls it back, so that the file holds its last committed
// state; otherwise does nothing. Throws dbhost::Error, saying how to recover
// the table, when the journal is hot but the file or its directory cannot be
// written here. REQUIRES: the caller holds the directory's lock (read or
// write), so no dbhost command is rewriting the table meanwhile.
void settleHotJournal(const std::filesystem::path& file);

}  // namespace dbhost::store
