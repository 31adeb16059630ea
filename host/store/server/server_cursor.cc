// The server cursor: walking, reading and the group of posts (see
// server_cursor.h; editing, posting and the search are in
// server_cursor_post.cc).
#include "store/server/server_cursor.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>

#include "dbhost/error.h"
#include "store/server/record_pages.h"
#include "store/server/server_store.h"
#include "store/table_format.h"

namespace dbhost::store::server {

namespace {

constexpr int kBatch = 128;
// The records a scan of some fields reads per statement: few at first, so
// that a short scan reads no more than it needs, then more on each page up
// to a most, so that a scan of a million records takes a hundred round
// trips rather than a thousand.
constexpr int kScanFirstBatch = 1024;
constexpr int kScanMostBatch = 16384;

// A key for the table in the process's commit groups: no file has this
// device, and the address and the name tell the tables apart.
FileKey serverTableKey(const ServerStore& store, const std::string& table) {
  return FileKey{static_cast<dev_t>(~dev_t{0}),
                 static_cast<ino_t>(std::hash<std::string>{}(store.uri().display() + '\0' + table))};
}

}  // namespace

ServerCursor::ServerCursor(ServerStore& store, std::string table, Schema schema, std::string displayName,
                           CommitGroups& groups)
    : CursorWalk<Record>(std::move(schema), std::move(displayName)),
      store_(store),
      table_(std::move(table)),
      groups_(groups),
      key_(serverTableKey(store, table_)) {
  first();
  groups_.add(this);  // last: a constructor that throws leaves nothing registered
}

ServerCursor::~ServerCursor() {
  try {
    close();
  } catch (const Error&) {
    // A destructor cannot report; close() explicitly to see a failed post.
  }
}

Connection& ServerCursor::conn() const { return store_.connection(); }

void ServerCursor::requireOpen(const char* operation) const {
  if (!open_) throw Error(std::string(operation) + " on " + name_ + ": the cursor is closed");
}

void ServerCursor::requireWhole(const char* operation) const {
  requireOpen(operation);
  if (fieldScan_) {
    throw Error(std::string(operation) + " on " + name_ +
                " while a scan of some of its fields visits it: the scan only reads those fields");
  }
}

void ServerCursor::readPosted() {
  commitGroup();
  groups_.commitOn(key_, this);
}

void ServerCursor::standOn(Record record) {
  current_ = std::move(record);
  onRecord_ = true;
}

bool ServerCursor::advance() {
  if (ahead_.empty()) {
    readPosted();
    for (Record& record : readPage(conn(), table_, schema_, /*backward=*/false,
                                   onRecord_ ? std::optional<std::int64_t>(current_.pos) : std::nullopt, kBatch)) {
      ahead_.push_back(std::move(record));
    }
  }
  if (ahead_.empty()) {
    onRecord_ = false;
    return false;
  }
  standOn(std::move(ahead_.front()));
  ahead_.pop_front();
  return true;
}

long long ServerCursor::recordCount() {
  requireOpen("recordCount");
  readPosted();
  const Result r = conn().exec("SELECT count(*) FROM " + conn().qualified(table_), {}, table_);
  return std::stoll(std::string(r.text(0, 0)));
}

bool ServerCursor::first() {
  requireWhole("first");
  postPending();
  ahead_.clear();
  onRecord_ = false;
  return advance();
}

bool ServerCursor::next() {
  requireWhole("next");
  postPending();
  if (!onRecord_) return false;
  return advance();
}

Value ServerCursor::get(std::string_view field) const {
  requireOpen("get");
  const int index = fieldIndex(field);
  if (fieldScan_ && onRecord_) {
    const int slot = fieldScan_->slot[index];
    if (slot < 0) notScanned(index);
    return fieldScan_->record->values[static_cast<std::size_t>(slot)];
  }
  return currentValue(index, field);
}

void ServerCursor::scan(const std::vector<std::string>& fields, const std::function<void(Cursor&)>& visit) {
  requireWhole("scan");
  FieldScan s;
  s.slot.assign(schema_.size(), -1);
  Schema read;  // the fields read, each once, as the pages select them
  for (const std::string& field : fields) {
    const int index = fieldIndex(field);
    if (s.slot[index] >= 0) continue;
    s.slot[index] = static_cast<int>(read.size());
    read.push_back(schema_[index]);
  }
  postPending();
  ahead_.clear();
  onRecord_ = false;
  current_ = Record{};
  struct Ending {
    ServerCursor& c;
    ~Ending() {
      c.fieldScan_ = nullptr;
      c.onRecord_ = false;
    }
  } ending{*this};
  fieldScan_ = &s;
  std::optional<std::int64_t> after;
  for (int batch = kScanFirstBatch;; batch = std::min(2 * batch, kScanMostBatch)) {
    readPosted();  // what other cursors posted here is read too
    const std::vector<Record> page = readPage(conn(), table_, read, /*backward=*/false, after, batch);
    if (page.empty()) return;
    after = page.back().pos;
    for (const Record& record : page) {
      s.record = &record;
      current_.pos = record.pos;
      onRecord_ = true;
      visit(*this);
    }
  }
}

void ServerCursor::queue(RecordChange change) {
  if (group_.empty()) groupStart_ = std::chrono::steady_clock::now();
  followPost(change);
  group_.push_back(std::move(change));
  if (group_.size() >= kGroupPosts || std::chrono::steady_clock::now() - groupStart_ >= kGroupTime) commitGroup();
}

void ServerCursor::commitGroup() {
  if (group_.empty()) return;
  std::vector<RecordChange> changes;
  changes.swap(group_);
  const std::uint64_t before = conn().commits();
  try {
    applyChanges(store_.holdWriter(), table_, schema_, changes);
    // The first positions followed these posts: still exact after their commit.
    for (SearchSet& set : searchSets_) {
      if (set.first && set.first->readAt == before) set.first->readAt = conn().commits();
    }
  } catch (const Error& e) {
    for (SearchSet& set : searchSets_) set.first.reset();  // they followed posts now lost
    throw Error("posting into " + name_ + ": " + e.what() + "; the " + std::to_string(changes.size()) +
                (changes.size() == 1 ? " post" : " posts") + " since the last commit were not kept");
  }
}

void ServerCursor::close() {
  if (!open_) return;
  requireWhole("close");
  struct Closer {
    ServerCursor& c;
    ~Closer() {
      c.open_ = false;
      c.groups_.remove(&c);
      c.group_.clear();
    }
  } closer{*this};
  // The group's earlier posts are committed even when the last one fails.
  std::exception_ptr failed;
  try {
    postPending();
  } catch (const Error&) {
    failed = std::current_exception();
  }
  commitGroup();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace dbhost::store::server
