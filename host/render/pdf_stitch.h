// Joins PDF documents written by cairo into one document, part after part,
// so that the parts of one long document can be painted on several threads
// (cairo writes a document on one thread) and still give one file.
//
// Each part's objects are copied in their order with their numbers moved
// past those of the parts before, their references moved alike; each
// part's page tree, catalogue and document information are left out and
// one page tree of every part's pages, in order, is written at the end,
// with the first part's information and catalogue. A document of one part
// comes out byte for byte as cairo wrote it. The parts keep their own
// resources (a font used by two parts is embedded in each).
//
// The parts must be of cairo's form: a cross-reference table (no
// cross-reference streams), the page tree as object 1 listing its pages in
// one /Kids array, the catalogue and the information named by the
// trailer, streams whose dictionaries end ">>\nstream\n".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file/file_system.h"

namespace dbhost::render {

class PdfStitcher {
 public:
  explicit PdfStitcher(file::OutputFile& out) : out_(out) {}

  // Appends the objects and pages of the complete document `part`. Throws
  // dbhost::Error when it is not of the form above, and as the file's
  // writeAll().
  void add(std::string_view part);

  // Writes the page tree, the information, the catalogue and the
  // cross-reference table. REQUIRES: a part was added. Throws as add().
  void finish();

 private:
  // Writes `bytes` at the end of the document so far.
  void put(std::string_view bytes);
  void putObject(std::int64_t number, std::string_view body);

  file::OutputFile& out_;
  std::uint64_t written_ = 0;
  std::vector<std::uint64_t> offsets_{0, 0};  // by object number; 0: not written
  std::vector<std::int64_t> kids_;            // the pages' objects, in order
  std::string info_, catalog_;                // the first part's, after "N 0 obj\n"
  std::string buffer_;
};

}  // namespace dbhost::render
