// External merge sort of byte records (see record_sorter.h).
#include "store/fast/record_sorter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "dbhost/error.h"

namespace dbhost::store {

namespace {

constexpr std::size_t kHeaderBytes = 2 * sizeof(std::uint32_t);
// Writes to a run file go out in pieces of this size; each run file is read
// back through a buffer of this size during the merge.
constexpr std::size_t kFileBufferBytes = std::size_t{1} << 20;
// The read buffers of the run files in one merge share this much memory,
// each of 16-256 KiB.
constexpr std::size_t kMergeBufferBytes = std::size_t{16} << 20;
// A range merges its run files into one when it has this many: with eight
// ranges the last merge reads at most 256 files, 64 KiB of buffer each. A
// table of 10 million mailing records makes about 24 runs a range.
constexpr std::size_t kMaxRangeFiles = 32;
// The merged records go to next() in batches of about this many bytes.
constexpr std::size_t kBatchBytes = std::size_t{512} << 10;

std::uint64_t prefixOf(std::string_view key) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 8));
  std::uint64_t prefix = 0;
  for (unsigned char b : bytes) prefix = (prefix << 8) | b;
  return prefix;
}

int compareKeys(std::string_view a, std::string_view b) {
  const int bytes = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (bytes != 0) return bytes;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::uint32_t loadU32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void storeU32(char* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

// A run being merged: its current record, and the way to the next.
class RecordSorter::Source {
 public:
  virtual ~Source() = default;
  // Moves to the next record; false at the end of the run.
  virtual bool advance() = 0;
  std::string_view key;
  std::string_view payload;
  std::string_view record;  // the whole record as a run stores it: sizes, key, payload
};

// The last run, sorted in memory and never written out.
class RecordSorter::MemorySource : public RecordSorter::Source {
 public:
  explicit MemorySource(const Run& run) : run_(run) {}
  bool advance() override {
    if (next_ == run_.entries.size()) return false;
    const Entry& e = run_.entries[next_++];
    const char* bytes = run_.bytes.data() + e.offset;
    key = std::string_view(bytes + kHeaderBytes, e.keySize);
    payload = std::string_view(bytes + kHeaderBytes + e.keySize, loadU32(bytes + sizeof(std::uint32_t)));
    record = std::string_view(bytes, kHeaderBytes + key.size() + payload.size());
    return true;
  }

 private:
  const Run& run_;
  std::size_t next_ = 0;
};

// A run file read back from its start through a buffer; a record is always
// whole in the buffer when delivered.
class RecordSorter::FileSource : public RecordSorter::Source {
 public:
  FileSource(RunFile& file, std::size_t bufferBytes) : file_(file), buffer_(bufferBytes) {}
  bool advance() override {
    begin_ += current_;
    current_ = 0;
    if (!fill(kHeaderBytes)) return false;
    const std::uint32_t keySize = loadU32(buffer_.data() + begin_);
    const std::uint32_t payloadSize = loadU32(buffer_.data() + begin_ + sizeof(std::uint32_t));
    const std::size_t size = kHeaderBytes + keySize + payloadSize;
    if (!fill(size)) throw Error("the sort's temporary file ended inside a record");
    const char* bytes = buffer_.data() + begin_;
    key = std::string_view(bytes + kHeaderBytes, keySize);
    payload = std::string_view(bytes + kHeaderBytes + keySize, payloadSize);
    record = std::string_view(bytes, size);
    current_ = size;
    return true;
  }

 private:
  // Makes `size` bytes from begin_ available in the buffer; false when the
  // file ends first (at a record's start: the run is done).
  bool fill(std::size_t size) {
    if (end_ - begin_ >= size) return true;
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (buffer_.size() < size) buffer_.resize(size);
    while (end_ < size) {
      const std::size_t n = file_.readAt(readAt_, buffer_.data() + end_, buffer_.size() - end_);
      readAt_ += n;
      if (n == 0) {
        if (end_ == 0) return false;
        throw Error("the sort's temporary file ended inside a record");
      }
      end_ += n;
    }
    return true;
  }

  RunFile& file_;
  std::uint64_t readAt_ = 0;  // in the file, past what was read
  std::vector<char> buffer_;
  std::size_t begin_ = 0;    // the current record's first byte
  std::size_t end_ = 0;      // past the last byte read
  std::size_t current_ = 0;  // the current record's size
};

// A k-way merge of sorted runs: a tournament tree of losers over the current
// records of the runs, so that each record delivered costs one comparison per
// level of the tree (a heap's pop and push take about twice as many). The
// first 16 bytes of each run's current key are kept beside it as two
// numbers: most comparisons are decided on them, without reading the keys.
class RecordSorter::Merge {
 public:
  // REQUIRES: `files` and `memory` outlive the merge.
  Merge(const std::vector<RunFile*>& files, const std::vector<const Run*>& memory) {
    const std::size_t buffer =
        std::clamp(kMergeBufferBytes / std::max<std::size_t>(files.size(), 1), std::size_t{16} << 10,
                   std::size_t{256} << 10);
    for (RunFile* file : files) sources_.push_back(std::make_unique<FileSource>(*file, buffer));
    for (const Run* run : memory) sources_.push_back(std::make_unique<MemorySource>(*run));
    runs_.resize(sources_.size());
    for (std::size_t i = 0; i < sources_.size(); ++i) moveOn(i);
    losers_.assign(std::max<std::size_t>(sources_.size(), 1), 0);
    if (!sources_.empty()) losers_[0] = play(1);
  }

  // The run holding the next record in key order, its views valid until
  // the next call; null when every run is done.
  const Source* next() {
    if (sources_.empty()) return nullptr;
    std::size_t winner = losers_[0];
    if (delivered_) {
      delivered_ = false;
      // The record delivered last is done with: its run moves on, and the
      // new record plays its way up from the run's leaf.
      moveOn(winner);
      for (std::size_t node = (sources_.size() + winner) / 2; node >= 1; node /= 2) {
        if (precedes(losers_[node], winner)) std::swap(losers_[node], winner);
      }
      losers_[0] = winner;
    }
    if (runs_[winner].done) return nullptr;
    delivered_ = true;
    return sources_[winner].get();
  }

 private:
  struct RunState {
    std::uint64_t prefix = 0;  // of the current key, as RecordSorter::Entry
    std::uint64_t second = 0;  // its next 8 bytes, likewise: keys of one ZIP share the first 8
    bool done = true;          // no current record: the run has ended
  };

  void moveOn(std::size_t run) {
    RunState& state = runs_[run];
    state.done = !sources_[run]->advance();
    if (!state.done) {
      const std::string_view key = sources_[run]->key;
      state.prefix = prefixOf(key);
      state.second = key.size() > 8 ? prefixOf(key.substr(8)) : 0;
    }
  }

  // Whether run a's current record goes before run b's; an ended run goes
  // after every other.
  bool precedes(std::size_t a, std::size_t b) const {
    const RunState &x = runs_[a], &y = runs_[b];
    if (x.done || y.done) return !x.done && y.done;
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    if (x.second != y.second) return x.second < y.second;
    return compareKeys(sources_[a]->key, sources_[b]->key) < 0;
  }

  // Plays the matches below tree node `node` (1 the root; node k + i the
  // leaf of run i, for k runs), keeping each match's loser at its node;
  // returns the winner.
  std::size_t play(std::size_t node) {
    const std::size_t count = sources_.size();
    if (node >= count) return node - count;
    const std::size_t left = play(2 * node), right = play(2 * node + 1);
    const bool leftWins = !precedes(right, left);
    losers_[node] = leftWins ? right : left;
    return leftWins ? left : right;
  }

  std::vector<std::unique_ptr<Source>> sources_;
  std::vector<RunState> runs_;
  std::vector<std::size_t> losers_;  // [0] the winner, [node] the loser of the match at node
  bool delivered_ = false;           // the winner's record was handed out
};

RecordSorter::RecordSorter(Options options, file::FileSystem& files) : options_(std::move(options)), files_(files) {
  const auto ranges = static_cast<std::size_t>(std::max(1, options_.ranges));
  runBytes_ = std::max<std::size_t>(options_.memoryBytes / ranges, 1);
  ranges_.resize(ranges);
}

RecordSorter::~RecordSorter() {
  merger_.dropQueued();  // a batch being filled is finished, no other begun
  merger_.stop();
}

std::int64_t RecordSorter::count() const {
  std::int64_t n = 0;
  for (const Range& range : ranges_) n += range.count;
  return n;
}

std::size_t RecordSorter::runFiles() const {
  std::size_t n = 0;
  for (const Range& range : ranges_) n += range.files.size();
  return n;
}

void RecordSorter::add(int index, std::string_view key, std::string_view payload) {
  Range& range = ranges_[static_cast<std::size_t>(index)];
  Run& run = range.run;
  const std::size_t size = kHeaderBytes + key.size() + payload.size();
  if (!run.entries.empty() && run.footprint() + size + sizeof(Entry) > runBytes_) writeRun(range);
  if (key.size() > std::numeric_limits<std::uint32_t>::max() ||
      payload.size() > std::numeric_limits<std::uint32_t>::max() ||
      run.bytes.size() + size > std::numeric_limits<std::uint32_t>::max()) {
    throw Error("a record is too large to sort");
  }
  const std::size_t at = run.bytes.size();
  run.bytes.resize(at + size);
  char* record = run.bytes.data() + at;
  storeU32(record, static_cast<std::uint32_t>(key.size()));
  storeU32(record + sizeof(std::uint32_t), static_cast<std::uint32_t>(payload.size()));
  std::memcpy(record + kHeaderBytes, key.data(), key.size());
  std::memcpy(record + kHeaderBytes + key.size(), payload.data(), payload.size());
  run.entries.push_back({prefixOf(key), static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(key.size())});
  ++range.count;
}

void RecordSorter::sortRun(Run& run) {
  const char* bytes = run.bytes.data();
  std::sort(run.entries.begin(), run.entries.end(), [bytes](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return compareKeys({bytes + a.offset + kHeaderBytes, a.keySize}, {bytes + b.offset + kHeaderBytes, b.keySize}) < 0;
  });
}

void RecordSorter::writeRun(Range& range) {
  Run& run = range.run;
  sortRun(run);
  std::unique_ptr<RunFile> file = files_.createScratch(options_.tempDir);
  std::vector<char> out;
  out.reserve(kFileBufferBytes);
  for (const Entry& e : run.entries) {
    const char* record = run.bytes.data() + e.offset;
    const std::size_t size = kHeaderBytes + e.keySize + loadU32(record + sizeof(std::uint32_t));
    if (out.size() + size > kFileBufferBytes && !out.empty()) {
      file->append(out.data(), out.size());
      out.clear();
    }
    out.insert(out.end(), record, record + size);
  }
  if (!out.empty()) file->append(out.data(), out.size());
  range.files.push_back(std::move(file));
  run.clear();
  if (range.files.size() >= kMaxRangeFiles) compactRange(range);
}

void RecordSorter::compactRange(Range& range) {
  std::vector<RunFile*> files;
  for (auto& f : range.files) files.push_back(f.get());
  std::unique_ptr<RunFile> merged = files_.createScratch(options_.tempDir);
  {
    Merge merge(files, {});
    std::vector<char> out;
    out.reserve(kFileBufferBytes);
    while (const Source* source = merge.next()) {
      const std::string_view record = source->record;
      if (out.size() + record.size() > kFileBufferBytes && !out.empty()) {
        merged->append(out.data(), out.size());
        out.clear();
      }
      out.insert(out.end(), record.begin(), record.end());
    }
    if (!out.empty()) merged->append(out.data(), out.size());
  }
  range.files.clear();
  range.files.push_back(std::move(merged));
}

void RecordSorter::finishRange(int index) {
  Range& range = ranges_[static_cast<std::size_t>(index)];
  if (range.sorted) return;
  sortRun(range.run);
  range.sorted = true;
}

void RecordSorter::finish() {
  if (finished_) return;
  finished_ = true;
  std::vector<RunFile*> files;
  std::vector<const Run*> memory;
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    finishRange(static_cast<int>(i));
    for (auto& file : ranges_[i].files) files.push_back(file.get());
    memory.push_back(&ranges_[i].run);
  }
  merge_ = std::make_unique<Merge>(files, memory);
  // Two batches: one filling while next() delivers from the other.
  for (int i = 0; i < 2; ++i) {
    auto batch = std::make_unique<Batch>();
    batch->bytes.reserve(kBatchBytes + kHeaderBytes);
    fillLater(std::move(batch));
  }
}

void RecordSorter::fillLater(std::unique_ptr<Batch> batch) {
  auto filled = std::make_shared<std::promise<void>>();
  Batch& b = *batch;
  filling_.push_back({std::move(batch), filled->get_future()});
  try {
    merger_.post([this, &b, filled] {
      fill(b);
      filled->set_value();
    });
  } catch (...) {
    filling_.pop_back();
    throw;
  }
}

void RecordSorter::fill(Batch& batch) noexcept {
  batch.bytes.clear();
  batch.offsets.clear();
  if (merged_) {
    batch.last = true;
    return;
  }
  try {
    while (batch.bytes.size() < kBatchBytes) {
      const Source* source = merge_->next();
      if (source == nullptr) {
        batch.last = true;
        break;
      }
      batch.offsets.push_back(static_cast<std::uint32_t>(batch.bytes.size()));
      batch.bytes.insert(batch.bytes.end(), source->record.begin(), source->record.end());
    }
  } catch (...) {
    batch.error = std::current_exception();
    batch.last = true;
  }
  merged_ = batch.last;
}

bool RecordSorter::next(std::string_view& key, std::string_view& payload) {
  if (!finished_) throw Error("the sort's records were asked for before its input ended");
  while (!reading_ || readAt_ == reading_->offsets.size()) {
    if (reading_) {
      if (reading_->last) return false;
      fillLater(std::move(reading_));
    }
    Filling first = std::move(filling_.front());
    filling_.pop_front();
    first.filled.wait();
    reading_ = std::move(first.batch);
    readAt_ = 0;
    if (reading_->error) {
      const std::exception_ptr error = reading_->error;
      reading_->offsets.clear();
      std::rethrow_exception(error);
    }
  }
  const char* record = reading_->bytes.data() + reading_->offsets[readAt_++];
  const std::uint32_t keySize = loadU32(record);
  key = std::string_view(record + kHeaderBytes, keySize);
  payload = std::string_view(record + kHeaderBytes + keySize, loadU32(record + sizeof(std::uint32_t)));
  return true;
}

}  // namespace dbhost::store
