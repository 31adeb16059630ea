// Writing a records table's pages directly (see table_tree_writer.h).
//
// The pages follow SQLite's file format. A table leaf page (type 13) is an
// 8-byte header (type, first free block, cell count, start of the cell
// content, fragmented bytes), the cells' 2-byte offsets in key order, free
// space, and the cells packed at the end of the page: the payload's length
// and the position as varints, then the payload, or as much of it as stays
// on the page followed by the number of its first overflow page. An interior
// page (type 5) has a 12-byte header ending in its right-most child, and
// cells of a child's page number and the largest position under that child.
#include "store/fast/table_tree_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "dbhost/error.h"
#include "store/fast/record_encoder.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

constexpr char kLeafPage = 13;
constexpr char kInteriorPage = 5;
constexpr std::uint32_t kLeafHeader = 8;
constexpr std::uint32_t kInteriorHeader = 12;
constexpr std::uint32_t kFileHeader = 100;
// Offsets of the file header's fields that finish() updates.
constexpr std::size_t kChangeCounterAt = 24;
constexpr std::size_t kPageCountAt = 28;
constexpr std::size_t kVersionValidAt = 92;
// Consecutive pages are written together up to this many bytes.
constexpr std::size_t kRunBytes = std::size_t{1} << 20;

void putBigEndian(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    bytes[at + static_cast<std::size_t>(width - 1 - i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

std::uint32_t getBigEndian(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The size of an interior cell for a child whose last key is `key`.
std::uint32_t interiorCellSize(std::int64_t key) {
  return 4 + static_cast<std::uint32_t>(varintLength(static_cast<std::uint64_t>(key)));
}

}  // namespace

TableTreeWriter::TableTreeWriter(const std::filesystem::path& file, file::FileSystem& files) : file_(file) {
  const std::string name = file.filename().string();
  const auto refuse = [&](const std::string& why) {
    return Error("cannot write the records of " + name + " directly: " + why);
  };
  {
    std::error_code ec;
    for (const char* side : {"-wal", "-journal"}) {
      if (std::filesystem::exists(file.string() + side, ec)) throw refuse("a journal lies beside it");
    }
    Database db(file, Database::Mode::ReadOnly);
    const std::int64_t root = db.queryInt("SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = '" +
                                               std::string(kRecordsTable) + "'");
    if (root <= 1) throw refuse("it has no records table");
    if (db.queryInt("SELECT count(*) FROM sqlite_schema WHERE tbl_name = '" + std::string(kRecordsTable) +
                         "' AND type <> 'table'") != 0) {
      throw refuse("its records table has an index or trigger");
    }
    if (db.queryInt("PRAGMA auto_vacuum") != 0) throw refuse("it is an auto-vacuum file");
    if (db.queryInt("PRAGMA freelist_count") != 0) throw refuse("it has free pages");
    Statement encoding = db.prepare("PRAGMA encoding");
    if (!encoding.step() || encoding.columnTextView(0) != "UTF-8") throw refuse("its text is not UTF-8");
    root_ = static_cast<std::uint32_t>(root);
    originalPages_ = static_cast<std::uint32_t>(db.queryInt("PRAGMA page_count"));
    pageSize_ = static_cast<std::uint32_t>(db.queryInt("PRAGMA page_size"));
  }
  out_ = files.openForUpdate(file);
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) != static_cast<std::uintmax_t>(originalPages_) * pageSize_ || ec) {
    throw refuse("its size does not match its pages");
  }
  // The header and the root page, as abandon() puts them back.
  std::ifstream in(file, std::ios::binary);
  headerBefore_.assign(kFileHeader, '\0');
  rootBefore_.assign(pageSize_, '\0');
  in.read(headerBefore_.data(), kFileHeader);
  in.seekg(static_cast<std::streamoff>(root_ - 1) * pageSize_);
  in.read(rootBefore_.data(), pageSize_);
  if (!in) throw Error("cannot read " + name + ": it ends before its last page");
  usable_ = pageSize_ - static_cast<unsigned char>(headerBefore_[20]);  // less the bytes reserved per page
  if (rootBefore_[0] != kLeafPage || getBigEndian(rootBefore_, 3, 2) != 0) throw refuse("its records table is not empty");
  nextPage_ = originalPages_ + 1;
  startLeaf();
}

TableTreeWriter::~TableTreeWriter() {
  if (!finished_) abandon();
}

void TableTreeWriter::startLeaf() {
  leaf_.assign(pageSize_, '\0');
  leafCells_ = 0;
  leafTop_ = usable_;
}

void TableTreeWriter::append(std::int64_t position, std::string_view record) {
  if (finished_) throw Error("the records of " + file_.filename().string() + " are already written");
  if (count_ > 0 && position <= lastKey_) {
    throw Error("the records for " + file_.filename().string() + " do not come in the order of their positions");
  }
  // How much of the payload stays on the leaf, as SQLite computes it.
  const std::uint64_t payload = record.size();
  const std::uint64_t maxLocal = usable_ - 35;
  const std::uint64_t minLocal = (usable_ - 12) * 32 / 255 - 23;
  std::uint64_t local = payload;
  if (payload > maxLocal) {
    const std::uint64_t k = minLocal + (payload - minLocal) % (usable_ - 4);
    local = k <= maxLocal ? k : minLocal;
  }
  cell_.clear();
  appendVarint(cell_, payload);
  appendVarint(cell_, static_cast<std::uint64_t>(position));
  cell_.append(record.substr(0, local));
  if (local < payload) {
    const std::uint32_t first = writeOverflow(record.substr(local));
    cell_.append(4, '\0');
    putBigEndian(cell_, cell_.size() - 4, first, 4);
  }
  // SQLite gives no cell fewer than 4 bytes.
  const auto size = std::max<std::uint32_t>(static_cast<std::uint32_t>(cell_.size()), 4);
  if (leafCells_ > 0 && kLeafHeader + 2 * (leafCells_ + 1) + (usable_ - leafTop_) + size > usable_) {
    closeLeaf(nextPage_++);
    startLeaf();
  }
  leafTop_ -= size;
  std::memcpy(leaf_.data() + leafTop_, cell_.data(), cell_.size());
  putBigEndian(leaf_, kLeafHeader + 2 * leafCells_, leafTop_, 2);
  ++leafCells_;
  lastKey_ = position;
  ++count_;
}

void TableTreeWriter::closeLeaf(std::uint32_t page) {
  leaf_[0] = kLeafPage;
  putBigEndian(leaf_, 3, leafCells_, 2);
  putBigEndian(leaf_, 5, leafTop_ == 65536 ? 0 : leafTop_, 2);
  writePage(page, leaf_);
  leaves_.push_back({page, lastKey_});
}

std::uint32_t TableTreeWriter::writeOverflow(std::string_view rest) {
  const std::uint32_t first = nextPage_;
  std::string page;
  while (!rest.empty()) {
    const std::size_t chunk = std::min<std::size_t>(rest.size(), usable_ - 4);
    const std::uint32_t at = nextPage_++;
    page.assign(pageSize_, '\0');
    putBigEndian(page, 0, chunk < rest.size() ? at + 1 : 0, 4);
    std::memcpy(page.data() + 4, rest.data(), chunk);
    writePage(at, page);
    rest.remove_prefix(chunk);
  }
  return first;
}

void TableTreeWriter::writeInterior(std::vector<Child> children) {
  // Children i..j on one page: j as its right-most child, the others as cells.
  const auto build = [&](std::size_t i, std::size_t j, std::uint32_t page) {
    std::string bytes(pageSize_, '\0');
    std::uint32_t top = usable_;
    std::string cell;
    for (std::size_t k = i; k < j; ++k) {
      cell.assign(4, '\0');
      putBigEndian(cell, 0, children[k].page, 4);
      appendVarint(cell, static_cast<std::uint64_t>(children[k].lastKey));
      top -= static_cast<std::uint32_t>(cell.size());
      std::memcpy(bytes.data() + top, cell.data(), cell.size());
      putBigEndian(bytes, kInteriorHeader + 2 * (k - i), top, 2);
    }
    bytes[0] = kInteriorPage;
    putBigEndian(bytes, 3, j - i, 2);
    putBigEndian(bytes, 5, top == 65536 ? 0 : top, 2);
    putBigEndian(bytes, 8, children[j].page, 4);
    writePage(page, bytes);
  };
  while (true) {
    std::uint32_t all = kInteriorHeader;
    for (std::size_t k = 0; k + 1 < children.size(); ++k) all += 2 + interiorCellSize(children[k].lastKey);
    if (all <= usable_) {
      build(0, children.size() - 1, root_);
      return;
    }
    std::vector<Child> parents;
    for (std::size_t i = 0; i < children.size();) {
      std::size_t j = i;
      std::uint32_t used = kInteriorHeader;
      while (j + 1 < children.size() && used + 2 + interiorCellSize(children[j].lastKey) <= usable_) {
        used += 2 + interiorCellSize(children[j].lastKey);
        ++j;
      }
      // A page never has a single child: the last two go together.
      if (children.size() - 1 - j == 1) --j;
      const std::uint32_t page = nextPage_++;
      build(i, j, page);
      parents.push_back({page, children[j].lastKey});
      i = j + 1;
    }
    children = std::move(parents);
  }
}

void TableTreeWriter::writePage(std::uint32_t page, const std::string& bytes) {
  if (!run_.empty() && page != runFirst_ + run_.size() / pageSize_) flushRun();
  if (run_.empty()) runFirst_ = page;
  run_.append(bytes);
  if (run_.size() >= kRunBytes) flushRun();
}

void TableTreeWriter::flushRun() {
  out_->writeAt(static_cast<std::uint64_t>(runFirst_ - 1) * pageSize_, run_.data(), run_.size());
  run_.clear();
}

void TableTreeWriter::updateHeader() {
  std::string header = headerBefore_;
  // The page count in the header counts only while the change counter and
  // the version it is valid for agree.
  const std::uint32_t counter = getBigEndian(header, kChangeCounterAt, 4) + 1;
  putBigEndian(header, kChangeCounterAt, counter, 4);
  putBigEndian(header, kVersionValidAt, counter, 4);
  putBigEndian(header, kPageCountAt, nextPage_ - 1, 4);
  out_->writeAt(0, header.data(), header.size());
}

void TableTreeWriter::finish() {
  if (finished_) return;
  try {
    if (count_ > 0) {
      if (leaves_.empty()) {
        closeLeaf(root_);
      } else {
        closeLeaf(nextPage_++);
        writeInterior(leaves_);
      }
      flushRun();
      updateHeader();
    }
#ifndef NDEBUG
    verify();
#endif
  } catch (...) {
    abandon();
    throw;
  }
  finished_ = true;
}

void TableTreeWriter::verify() const {
  Database db(file_, Database::Mode::ReadOnly);
  Statement check = db.prepare("PRAGMA quick_check");
  std::string verdict;
  while (check.step()) verdict += (verdict.empty() ? "" : "; ") + check.columnText(0);
  if (verdict == "ok") {
    const std::int64_t records = db.queryInt("SELECT count(*) FROM " + std::string(kRecordsTable));
    if (records == count_) return;
    verdict = std::to_string(records) + " records where " + std::to_string(count_) + " were written";
  }
  throw Error("the records written into " + file_.filename().string() +
              " do not read back as an SQLite table (" + verdict + "); the table is left as it was");
}

void TableTreeWriter::abandon() noexcept {
  if (!out_ || finished_) return;
  run_.clear();
  // The header and the root page are all that finish() writes over; the
  // other pages lie past the file's old end.
  // Best effort: a caller that cannot put the file back throws it away.
  bool restored = true;
  const auto attempt = [&](const auto& step) {
    try {
      step();
    } catch (...) {
      restored = false;
    }
  };
  attempt([&] { out_->writeAt(0, headerBefore_.data(), headerBefore_.size()); });
  attempt([&] { out_->writeAt(static_cast<std::uint64_t>(root_ - 1) * pageSize_, rootBefore_.data(), rootBefore_.size()); });
  attempt([&] { out_->truncate(static_cast<std::uint64_t>(originalPages_) * pageSize_); });
  restored_ = restored;
  leaves_.clear();
  count_ = 0;
  lastKey_ = 0;
  nextPage_ = originalPages_ + 1;
  startLeaf();
}

}  // namespace dbhost::store
