/*
 * Merges several PDF documents into one by copying their objects under new numbers. add() reads a
 * part's cross-reference table to find its objects, notes its pages in kids_, and puts out the
 * other objects with their references changed to match. offsets_ records where each object landed,
 * indexed by object number, and its size gives the next free number. The page tree, information
 * and catalogue are held back until finish(), which must follow the last add(), as the tree lists
 * the pages of all parts.
 */
#include "render/pdf_stitch.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "dbhost/error.h"

namespace dbhost::render {

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;
constexpr std::size_t kXrefEntry = 20;  // "0000012345 00000 n \n"

[[noreturn]] void malformed(const char* what) {
  throw Error(std::string("a painted part of the document cannot be joined: ") + what);
}

// The whole number at `at` of `text` (advanced past it), or -1.
std::int64_t numberAt(std::string_view text, std::size_t& at) {
  std::int64_t value = -1;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (error != std::errc()) return -1;
  at = static_cast<std::size_t>(end - text.data());
  return value;
}

// The number after `key` in `text`, or -1.
std::int64_t numberAfter(std::string_view text, std::string_view key) {
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return -1;
  at += key.size();
  return numberAt(text, at);
}

// Characters that can belong to one name or number, so a digit after one of them is inside a
// longer word: the 12 of /F12 is no object number.
bool isRegular(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
         c == '+' || c == '_' || c == '#';
}

// `dict` with every reference "N 0 R" to `renumber(N)`.
template <typename Renumber>
void appendRenumbered(std::string& out, std::string_view dict, Renumber renumber) {
  std::size_t copied = 0;
  for (std::size_t i = 0; i < dict.size(); ++i) {
    if (dict[i] < '0' || dict[i] > '9' || (i > 0 && isRegular(dict[i - 1]))) continue;
    std::size_t end = i;
    const std::int64_t number = numberAt(dict, end);
    // The character after the R matters: in "0 0 RG" the first 0 is followed by " 0 R", yet the G
    // shows it is no reference. With a shift of 10, "/Font 5 0 R" comes out as "/Font 15 0 R".
    if (dict.substr(end, 4) == " 0 R" && (end + 4 == dict.size() || !isRegular(dict[end + 4]))) {
      out.append(dict.substr(copied, i - copied));
      out += std::to_string(renumber(number));
      copied = end;
    }
    i = end;
  }
  out.append(dict.substr(copied));
}

struct ObjectSpan {
  std::size_t offset;
  std::int64_t number;
};

// The objects of `part` in the order they stand, from its cross-reference
// table; sets `xref` to where that table starts.
std::vector<ObjectSpan> objectsOf(std::string_view part, std::size_t& xref) {
  const std::size_t start = part.rfind("startxref\n");
  if (start == std::string_view::npos) malformed("no startxref");
  std::size_t at = start + 10;
  const std::int64_t table = numberAt(part, at);
  if (table < 0 || static_cast<std::size_t>(table) >= start || part.substr(static_cast<std::size_t>(table), 7) != "xref\n0 ")
    malformed("no cross-reference table");
  xref = static_cast<std::size_t>(table);
  at = xref + 7;
  const std::int64_t size = numberAt(part, at);
  if (size < 1 || part.substr(at, 1) != "\n" || at + 1 + static_cast<std::size_t>(size) * kXrefEntry > start)
    malformed("a cross-reference table cut short");
  ++at;
  std::vector<ObjectSpan> objects;
  for (std::int64_t n = 1; n < size; ++n) {
    const std::string_view entry = part.substr(at + static_cast<std::size_t>(n) * kXrefEntry, kXrefEntry);
    // After ten digits of offset and five of generation, column 17 holds n for an object in use or
    // f for a free number.
    if (entry[17] != 'n') continue;
    std::size_t digits = 0;
    const std::int64_t offset = numberAt(entry, digits);
    if (offset < 0 || static_cast<std::size_t>(offset) >= xref) malformed("an object outside the document");
    objects.push_back({static_cast<std::size_t>(offset), n});
  }
  // An object is taken to run up to the next one in the part, which need not have the next number,
  // hence the order by offset.
  std::sort(objects.begin(), objects.end(), [](const ObjectSpan& a, const ObjectSpan& b) { return a.offset < b.offset; });
  return objects;
}

}  // namespace

void PdfStitcher::put(std::string_view bytes) {
  buffer_.append(bytes);
  // Counts bytes still in the buffer too, so written_ is a position in the finished document, not
  // in what has reached out_.
  written_ += bytes.size();
  if (buffer_.size() >= kFlushBytes) {
    out_.writeAll(buffer_);
    buffer_.clear();
  }
}

void PdfStitcher::putObject(std::int64_t number, std::string_view body) {
  const auto n = static_cast<std::size_t>(number);
  // Numbers skipped over get offset 0, which no object can have because the header comes first;
  // finish() lists them as free.
  if (offsets_.size() <= n) offsets_.resize(n + 1, 0);
  offsets_[n] = written_;
  put(std::to_string(number) + " 0 obj\n");
  put(body);
}

void PdfStitcher::add(std::string_view part) {
  if (part.substr(0, 5) != "%PDF-") malformed("no PDF header");
  const std::size_t headerEnd = part.find('\n', part.find('\n') + 1);
  if (headerEnd == std::string_view::npos) malformed("no PDF header");
  const bool first = written_ == 0;
  if (first) put(part.substr(0, headerEnd + 1));

  std::size_t xref = 0;
  const std::vector<ObjectSpan> objects = objectsOf(part, xref);
  const std::string_view trailer = part.substr(xref);
  const std::int64_t root = numberAfter(trailer, "/Root "), info = numberAfter(trailer, "/Info ");
  // Object 1, the page tree, stays 1; the others follow those written.
  const std::int64_t shift = static_cast<std::int64_t>(offsets_.size()) - 2;
  // With 12 entries in offsets_ the shift is 10, so object 2 becomes 12, the first free number.
  // The shift is fixed before putObject() makes offsets_ grow.
  const auto renumber = [shift](std::int64_t n) { return n == 1 ? 1 : n + shift; };

  const auto bodyOf = [&](std::size_t i) {
    const std::size_t end = i + 1 < objects.size() ? objects[i + 1].offset : xref;
    std::string_view body = part.substr(objects[i].offset, end - objects[i].offset);
    const std::string head = std::to_string(objects[i].number) + " 0 obj\n";
    if (body.substr(0, head.size()) != head) malformed("an object not where the table says");
    return body.substr(head.size());
  };
  // The pages, in order, and each page object's number in the document.
  std::unordered_map<std::int64_t, std::int64_t> pageNumbers;
  bool tree = false;
  // A pass of its own, since page objects may stand before the tree in the part, and their places
  // must be known when they are rewritten.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i].number != 1) continue;
    const std::string_view pages = bodyOf(i);
    const std::size_t open = pages.find("/Kids ["), close = pages.find(']', open);
    if (open == std::string_view::npos || close == std::string_view::npos) malformed("no list of pages");
    for (std::size_t at = open + 7; at < close;) {
      while (at < close && pages[at] == ' ') ++at;
      if (at >= close) break;
      const std::int64_t kid = numberAt(pages, at);
      if (kid < 0 || pages.substr(at, 5) != " 0 R ") malformed("a list of pages not of references");
      at += 5;
      // From "/Kids [ 7 0 R 9 0 R ]" and a shift of 10, kids_ gains 17 and 19, while pageNumbers
      // is keyed by the part's own 7 and 9.
      kids_.push_back(renumber(kid));
      pageNumbers[kid] = static_cast<std::int64_t>(kids_.size());
    }
    tree = true;
  }
  if (!tree || root < 0 || info < 0) malformed("no page tree, catalogue or information");

  std::string rewritten;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const std::int64_t n = objects[i].number;
    const std::string_view body = bodyOf(i);
    if (n == 1) continue;
    if (n == root || n == info) {
      // Every part has these two, but the document needs one of each: the first part's are kept
      // for finish() and later ones are dropped.
      if (first) {
        rewritten.clear();
        appendRenumbered(rewritten, body, renumber);
        (n == root ? catalog_ : info_) = rewritten;
      }
      continue;
    }
    // Only the dictionary is renumbered. Stream bytes are copied as they are, since digits in them
    // are no references and a change could make their stated length wrong.
    const std::size_t stream = body.find(">>\nstream\n");
    const std::string_view dict = body.substr(0, stream == std::string_view::npos ? body.size() : stream);
    rewritten.clear();
    // A page's dictionary says its number in a comment: the number in the
    // whole document.
    constexpr std::string_view kPage = "<< /Type /Page % ";
    const auto page = pageNumbers.find(n);
    std::size_t from = 0;
    if (page != pageNumbers.end() && dict.substr(0, kPage.size()) == kPage) {
      rewritten.append(kPage);
      // If the first part had 256 pages, the second part's first page gets 257.
      rewritten += std::to_string(page->second);
      from = dict.find('\n');
      if (from == std::string_view::npos) from = dict.size();
    }
    appendRenumbered(rewritten, dict.substr(from), renumber);
    putObject(renumber(n), rewritten);
    put(body.substr(dict.size()));
  }
}

void PdfStitcher::finish() {
  if (written_ == 0) malformed("no parts");
  std::string tree = "<< /Type /Pages\n   /Kids [ ";
  for (const std::int64_t kid : kids_) tree += std::to_string(kid) + " 0 R ";
  tree += "]\n   /Count " + std::to_string(kids_.size()) + "\n>>\nendobj\n";
  // Object 1 is written this late because /Kids and /Count need every part. Its place in the file
  // is free, as readers find it by its offset.
  offsets_[1] = written_;
  put("1 0 obj\n");
  put(tree);
  const auto info = static_cast<std::int64_t>(offsets_.size());
  putObject(info, info_);
  putObject(info + 1, catalog_);
  // Taken before the table is put, as startxref must give where the table starts.
  const std::uint64_t xref = written_;
  std::string table = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
  char entry[32];
  for (std::size_t n = 1; n < offsets_.size(); ++n) {
    if (offsets_[n] != 0)
      std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[n]));
    else
      std::snprintf(entry, sizeof entry, "0000000000 00000 f \n");
    table += entry;
  }
  table += "trailer\n<< /Size " + std::to_string(offsets_.size()) + "\n   /Root " + std::to_string(info + 1) +
           " 0 R\n   /Info " + std::to_string(info) + " 0 R\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  put(table);
  out_.writeAll(buffer_);
  buffer_.clear();
}

}  // namespace dbhost::render
