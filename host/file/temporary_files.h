// The temporaries that FileSystem::createBeside makes beside a target, and
// the removal of those that dead processes left.
//
// A temporary is named ".TARGET.<owner>.<unique>.tmp": <owner> is
// "<pid>-<start>", the writing process's id and its start time (clock ticks
// since boot, field 22 of /proc/PID/stat), so that a later process that was
// given the same number is not taken for the owner; <unique> is random. The
// writer also holds an exclusive flock(2) on the temporary while it has it
// open, which a process of another PID namespace sees too.
//
// A set of staged files (staged_file_set.h) is written in a temporary
// folder of the same name, held by a flock(2) on the folder; it is removed
// with the files in it.
//
// A temporary is left behind only when its process was killed (a finished
// or failed writer renames or removes its own). The next command that writes
// in that folder removes it: a print or an export beside its output, a table
// operation in a table folder (see store/partial_files.h). A temporary is
// removed only when its owner is gone and no process holds its lock; a
// closed temporary waiting for its rename (a set's files are put in place
// together at the end) stays while its owner lives.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "file/file_system.h"

namespace dbhost::file {

// The process that wrote a temporary.
struct TemporaryOwner {
  pid_t pid = 0;
  unsigned long long start = 0;  // 0: unknown (no /proc)
};

// This process, as its temporaries name it.
TemporaryOwner thisProcess();

// The file name of a temporary beside `target` of `owner`, with `unique`.
std::string temporaryName(const std::filesystem::path& target, const TemporaryOwner& owner, std::string_view unique);

// The owner of the temporary named `entry` (a file name), or nothing when
// `entry` is not such a name.
std::optional<TemporaryOwner> temporaryOwner(std::string_view entry);

// True when `owner` is still running: a process of its number exists and,
// when both start times can be read, started when the owner did.
bool ownerIsAlive(const TemporaryOwner& owner);

// Removes, through `files`, the files in the temporary folder `dir` (what
// is not a file stays), then the folder. Throws dbhost::Error when the
// folder stays.
void removeFolderOfFiles(const std::filesystem::path& dir, FileSystem& files);

// Removes, through `files`, the temporaries in `dir` whose owner is gone and
// whose lock no process holds; never this process's own. Returns how many.
// Errors are passed over: what cannot be removed stays, as harmless as it
// was.
int removeDeadTemporaries(const std::filesystem::path& dir, FileSystem& files = realFileSystem());

// removeDeadTemporaries() on the folder of the output `target` (a file name
// the user gave), unless `target` is a device or pipe, which has no
// temporaries beside it.
void removeDeadTemporariesBeside(const std::filesystem::path& target, FileSystem& files = realFileSystem());

}  // namespace dbhost::file
