// Removes replaced and deleted table files in the background.
//
// Removing a file of tens of megabytes takes the kernel tens of
// milliseconds (it drops the file's cached pages and frees its blocks), and
// a rename over an existing file does that removal inside the rename. A
// table made anew therefore first gives the old file a second name
// (".NAME.<pid>.<n>.old" beside it), renames the new file in, and hands the
// second name to FileDisposal, whose thread removes it while the next
// operation runs; a deleted table is renamed to such a name and handed over. Every file handed over is removed before the object is destroyed; a
// file left by a killed process is removed by the next table staged under
// that name (see StagedTable).
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace dbhost::store {

class FileDisposal {
 public:
  FileDisposal() = default;
  // Removes every file still waiting, then stops the thread.
  ~FileDisposal();
  FileDisposal(const FileDisposal&) = delete;
  FileDisposal& operator=(const FileDisposal&) = delete;

  // Gives the existing `file` a second name beside it, to hand to dispose()
  // once `file` has been replaced. Returns the name, or an empty path when
  // `file` does not exist or cannot be linked (then nothing changed).
  std::filesystem::path link(const std::filesystem::path& file);
  // Renames `file` to a second name and hands it to dispose(). Returns
  // false, having changed nothing, when the rename fails.
  bool retire(const std::filesystem::path& file);
  // Removes `file` soon, on the disposal's thread (started on first use).
  // A file that cannot be removed is left: it holds nothing anybody reads.
  // Never throws: if no thread can be started the file is removed at once.
  void dispose(std::filesystem::path file) noexcept;

  // True when `entry` (a file name) is a second name that `owner`'s process
  // gave to a file named `name`; sets `owner` to that process.
  static bool isRetiredName(const std::string& entry, const std::string& name, long& owner);

 private:
  std::filesystem::path secondName(const std::filesystem::path& file);
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::filesystem::path> waiting_;
  bool stopping_ = false;
  unsigned long named_ = 0;  // second names given so far
  std::thread thread_;
};

}  // namespace dbhost::store
