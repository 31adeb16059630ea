// An external merge sort of records held as bytes: each record is a key,
// ordered by memcmp, and a payload carried along. Records come in through
// one or more ranges, each fed by one thread (so that several readers can
// fill the sort at once). A range gathers records in a run in memory up to a
// fixed size; a full run is sorted and written to a scratch file of the file
// layer (file/file_system.h), and at the end the runs of all ranges are
// merged. A sort whose records fit in its ranges' runs touches no file.
//
// Memory: one run per range, the runs sharing a fixed budget, the read
// buffers of the merge sharing another, and two batches of merged records,
// whatever the number of records. A range that has written many run files
// merges them into one, so the files open stay few too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/parallel.h"
#include "file/file_system.h"

namespace dbhost::store {

// The memory of a sort's runs, record bytes and index together, shared out
// among its ranges: 64 MiB whatever the table's size, well inside the host's
// memory bound. It holds about 400,000 mailing records; a table of 10
// million makes some 190 run files of 8 MiB with eight ranges.
inline constexpr std::size_t kSortMemoryBytes = std::size_t{64} << 20;

class RecordSorter {
 public:
  struct Options {
    std::size_t memoryBytes = kSortMemoryBytes;
    int ranges = 1;
    // Where the run files go; empty means the system's temporary directory
    // (TMPDIR, else /tmp). The files have no name there, so they vanish
    // with the process however it ends.
    std::filesystem::path tempDir;
  };

  // The run files are scratch files of `files`. REQUIRES: options.ranges >=
  // 1; `files` outlives the sorter.
  explicit RecordSorter(Options options, file::FileSystem& files = file::realFileSystem());
  RecordSorter() : RecordSorter(Options{}) {}
  // Stops the merging worker; removes every run file.
  ~RecordSorter();
  RecordSorter(const RecordSorter&) = delete;
  RecordSorter& operator=(const RecordSorter&) = delete;

  int ranges() const { return static_cast<int>(ranges_.size()); }

  // Adds one record through range `range`. REQUIRES: 0 <= range < ranges(); no
  // two threads use one range at once; finish() not yet called. Throws
  // dbhost::Error when a run file cannot be made or written (a full disk),
  // naming the directory.
  void add(int range, std::string_view key, std::string_view payload);
  void add(std::string_view key, std::string_view payload) { add(0, key, payload); }

  // Sorts range `range`'s last run, from the thread that fed it, so that the
  // ranges' last sorts run side by side. REQUIRES: no add() to the range after.
  void finishRange(int range);

  // Ends the input and starts merging the runs in key order, on a worker of
  // its own that stays ahead of next(). REQUIRES: no add() still running.
  void finish();

  // The next record in ascending key order (records with equal keys in no
  // set order); false when all are delivered. The views stay valid until the
  // next call. REQUIRES: finish() called. Throws dbhost::Error when a run
  // file cannot be read back.
  bool next(std::string_view& key, std::string_view& payload);

  // The number of records added. REQUIRES: no add() running.
  std::int64_t count() const;
  // The number of runs written to files so far. REQUIRES: no add() running.
  std::size_t runFiles() const;

 private:
  struct Entry {
    std::uint64_t prefix;  // the key's first 8 bytes, big-endian, zero-padded
    std::uint32_t offset;  // of the record in the run's bytes
    std::uint32_t keySize;
  };
  struct Run {
    std::vector<char> bytes;  // records: u32 key size, u32 payload size, key, payload
    std::vector<Entry> entries;
    std::size_t footprint() const { return bytes.size() + entries.size() * sizeof(Entry); }
    void clear() {
      bytes.clear();
      entries.clear();
    }
  };
  using RunFile = file::ScratchFile;
  class Source;
  class FileSource;
  class MemorySource;

  struct Range {
    Run run;
    std::vector<std::unique_ptr<RunFile>> files;
    std::int64_t count = 0;
    bool sorted = false;  // the last run, by finishRange()
  };
  // Merged records handed from the merging worker to next(): copies of
  // the records, in order.
  struct Batch {
    std::vector<char> bytes;  // as in a run
    std::vector<std::uint32_t> offsets;
    bool last = false;  // no batch follows
    std::exception_ptr error;
  };

  static void sortRun(Run& run);
  // Sorts the range's full run and writes it to a new run file.
  void writeRun(Range& range);
  // Merges the range's run files into one when it has kMaxRangeFiles of them,
  // so that the files open and the read buffers of the last merge stay few.
  void compactRange(Range& range);
  // On the merging worker: fills `batch` with the next merged records (or
  // none, once the last batch was filled).
  void fill(Batch& batch) noexcept;
  // Queues `batch` to be filled on the merging worker, after those queued
  // before. Throws std::system_error when the worker cannot be started.
  void fillLater(std::unique_ptr<Batch> batch);

  Options options_;
  file::FileSystem& files_;
  std::size_t runBytes_;  // the budget of one range's run
  std::vector<Range> ranges_;
  bool finished_ = false;

  class Merge;
  std::unique_ptr<Merge> merge_;  // of every run, from finish() on

  // The batches queued on the merging worker, in that order, each with
  // the word that it is filled; next()'s own. Two batches go round: one
  // filled while next() delivers from the other.
  struct Filling {
    std::unique_ptr<Batch> batch;
    std::future<void> filled;
  };
  std::deque<Filling> filling_;
  bool merged_ = false;             // the merging worker's own: the last batch is filled
  std::unique_ptr<Batch> reading_;  // the batch next() delivers from, next()'s own
  std::size_t readAt_ = 0;          // its next record
  parallel::Worker merger_{"sort merge"};
};

}  // namespace dbhost::store
