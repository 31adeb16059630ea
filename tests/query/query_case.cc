/*
 * Parses the line-based case format into a QueryCase and lists the case files that feed it. The
 * reader is a small state machine: a line starting with @ picks the section, and the lines after
 * it are read as that section's content. Lines that qualify a query attach to the latest one read,
 * so they must come after its block. Malformed input throws Error, mostly with path and line
 * number.
 */
#include "query_case.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dbhost/error.h"
#include "query_fixture.h"

namespace dbhost::query::testing {

QueryCase readCase(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Error("cannot read case " + path);
  QueryCase c;
  c.name = std::filesystem::path(path).stem().string();
  enum class Section { None, Table, Expect } section = Section::None;
  CaseTable* table = nullptr;
  std::string line;
  int number = 0;
  bool inQuery = false;  // within a query's block, whose lines are taken as they are
  while (std::getline(in, line)) {
    ++number;
    const std::string where = path + ":" + std::to_string(number);
    if (inQuery) {
      std::string& text = c.queries.back().text;
      if (line == "@end") {
        // Each line was added with a newline, so "a", "b" gives "a\nb\n" and ends as "a\nb". An
        // empty block has nothing to drop.
        if (!text.empty()) text.pop_back();  // the last line's end is the block's
        inQuery = false;
      } else {
        text += line + "\n";
      }
      continue;
    }
    // Query text never gets here, so its blank lines and lines starting with # survive; in a table
    // they are skipped.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    if (line[0] == '@') {
      const size_t space = line.find(' ');
      const std::string word = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
      const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
      if (word == "table" || word == "expect") {
        auto& list = word == "table" ? c.tables : c.expected;
        list.push_back({arg, "", {}});
        // Taken anew after each push_back, which may move the list's elements and leave an older
        // pointer dangling.
        table = &list.back();
        section = word == "table" ? Section::Table : Section::Expect;
      } else if (word == "query") {
        c.queries.push_back({});
        inQuery = true;
        section = Section::None;
      } else if (word == "error") {
        if (c.queries.empty()) throw Error(where + ": @error before any @query");
        c.queries.back().error = arg;
        section = Section::None;
      } else if (word == "ways" || word == "link") {
        if (c.queries.empty()) throw Error(where + ": @" + word + " before any @query");
        if (word == "ways") {
          // "only ranked scan: ranked scan, copy", or the ways alone for every way on.
          const size_t colon = arg.find(": ");
          const std::string under = colon == std::string::npos ? "every way" : arg.substr(0, colon);
          // For "only ranked scan: ranked scan, copy" the key is "only ranked scan" and the value
          // "ranked scan, copy". A second line for the same switch replaces the first.
          c.queries.back().ways[under] = colon == std::string::npos ? arg : arg.substr(colon + 2);
        }
        if (word == "link" && arg != "set") throw Error(where + ": @link takes only \"set\"");
        if (word == "link") c.queries.back().linkBySet = true;
        section = Section::None;
      } else if (word == "absent") {
        c.absent.push_back(arg);
        section = Section::None;
      } else {
        throw Error(where + ": unknown section @" + word);
      }
      continue;
    }
    switch (section) {
      case Section::None: throw Error(where + ": text outside a section");
      case Section::Table:
      case Section::Expect: {
        // An empty header means the section's first content line is still to come.
        if (table->header.empty()) {
          table->header = normalizeRow(line);
          break;
        }
        int repeat = 1;
        std::string row = line;
        if (row[0] == '[') {
          const size_t close = row.find(']');
          // For "[10] Ann | 12345" close is 3, so the two characters from index 1 give 10.
          repeat = std::stoi(row.substr(1, close - 1));
          row = row.substr(close + 1);
        }
        for (int i = 0; i < repeat; ++i) table->rows.push_back(normalizeRow(row));
        break;
      }
    }
  }
  if (inQuery) throw Error(path + ": a query's block without its @end");
  if (c.queries.empty()) throw Error(path + ": no @query");
  return c;
}

std::vector<std::string> caseFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(QUERY_CASES_DIR)) {
    if (entry.path().extension() == ".case") files.push_back(entry.path().string());
  }
  // Directory iteration has no specified order; sorting keeps the list the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace dbhost::query::testing
