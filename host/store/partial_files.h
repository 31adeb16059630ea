// The partial files of tables being made: a table made anew is written at
// ".NAME.<pid>.partial" beside its target (see staged_table.h), with
// SQLite's side files ("-journal", "-wal", "-shm") beside that. A process
// killed while it writes one leaves it behind; these functions find and
// remove what dead processes left.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "file/file_system.h"

namespace dbhost::store {

// The pid in ".NAME.<pid>.partial" (or that name with a side file's ending)
// when `entry` is such a file name, else 0. With `target`, only partial
// files of the table named `target` count.
pid_t partialOwner(const std::string& entry, const std::string& target = {});

// The partial file name of `target` for process `pid`.
std::string partialName(const std::string& target, pid_t pid);

// True when no process `pid` exists. A live process of that number is taken
// as the owner even when the number was reused: its file is left.
bool processIsGone(pid_t pid);

// Removes, through `files`, the partial files in `dir` whose process is
// gone, and the file layer's temporaries that dead processes left there
// (file::removeDeadTemporaries); never this process's own. Errors are passed over: what cannot be
// removed stays, as harmless as before. REQUIRES: the caller holds `dir`'s
// write lock, so no table is being renamed in from one of these files.
void removeDeadPartials(const std::filesystem::path& dir, file::FileSystem& files = file::realFileSystem());

}  // namespace dbhost::store
