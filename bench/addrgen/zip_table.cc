/*
 * Reads the ZIP list from a CSV file, checks each data row and groups the rows by three-digit
 * prefix. load() parses and validates, then hands the entries to fromEntries(), which groups them
 * and itself checks only that there is at least one. The first bad line ends the load with an
 * exception, so no partly filled table comes out. ZIPs stay text throughout, which keeps their
 * leading zeros.
 */
#include "zip_table.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <string_view>

#include "dbhost/error.h"

namespace addrgen {

namespace {

bool allDigits(std::string_view s) {
  // isdigit needs a non-negative value, hence unsigned char. An empty string passes, so the caller
  // checks the length as well.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool allUpper(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 'A' && c <= 'Z'; });
}

// Splits a line on commas; the data file holds no quoted fields.
std::vector<std::string> splitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    // Empty fields are kept: "02134,,MA" gives three, the middle one empty.
    fields.emplace_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

}  // namespace

ZipTable ZipTable::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw dbhost::Error("addrgen: cannot open the ZIP list " + path);
  const auto fail = [&path](long lineNo, const std::string& what) {
    throw dbhost::Error("addrgen: ZIP list " + path + " line " + std::to_string(lineNo) + ": " + what);
  };
  std::string line;
  long lineNo = 0;
  std::vector<ZipEntry> entries;
  while (std::getline(in, line)) {
    ++lineNo;
    // Files with CRLF line ends leave a '\r' here, which would fail the header comparison and the
    // state length check.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNo == 1) {
      if (line != "zip,city,state") fail(lineNo, "the header must be \"zip,city,state\"");
      continue;
    }
    // Blank lines are skipped but still counted, so reported numbers match the file.
    if (line.empty()) continue;
    auto fields = splitFields(line);
    if (fields.size() != 3) fail(lineNo, "expected 3 fields, found " + std::to_string(fields.size()));
    if (fields[0].size() != 5 || !allDigits(fields[0])) fail(lineNo, "ZIP \"" + fields[0] + "\" is not five digits");
    if (fields[1].empty() || fields[1].size() > 30) fail(lineNo, "city must be 1 to 30 characters");
    if (fields[2].size() != 2 || !allUpper(fields[2])) fail(lineNo, "state \"" + fields[2] + "\" is not two letters");
    entries.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
  }
  // The loop ends the same way at end of file and on a read error; bad() tells them apart.
  if (in.bad()) throw dbhost::Error("addrgen: cannot read the ZIP list " + path);
  if (entries.empty()) throw dbhost::Error("addrgen: the ZIP list " + path + " holds no ZIP");
  return fromEntries(std::move(entries));
}

ZipTable ZipTable::fromEntries(std::vector<ZipEntry> entries) {
  if (entries.empty()) throw dbhost::Error("addrgen: the ZIP list holds no ZIP");
  std::map<std::string, std::vector<ZipEntry>> byPrefix;
  ZipTable table;
  table.zipCount_ = entries.size();
  for (auto& e : entries) {
    // Copied out first, because the next line moves the entry and its zip away.
    std::string prefix = e.zip.substr(0, 3);
    byPrefix[prefix].push_back(std::move(e));
  }
  // std::map iterates in key order, which is what makes prefixes_ ascending.
  for (auto& [prefix, list] : byPrefix) table.prefixes_.push_back({prefix, std::move(list)});
  return table;
}

}  // namespace addrgen
