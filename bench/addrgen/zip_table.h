// The real US ZIP codes the generator draws from, with their city and state.
//
// Loaded from a CSV file with the header "zip,city,state" (bench/data/
// us_zips.csv). The codes are grouped by their three-digit prefix, because
// the generator picks a prefix first and a ZIP inside it second.
#pragma once

#include <string>
#include <vector>

namespace addrgen {

struct ZipEntry {
  std::string zip;    // five digits, leading zeros kept ("02134")
  std::string city;
  std::string state;  // two-letter code
};

struct ZipPrefix {
  std::string prefix;            // the first three digits
  std::vector<ZipEntry> entries;  // in file order
};

class ZipTable {
 public:
  // Reads `path`. Throws dbhost::Error naming the file and line when it
  // cannot be read, its header is not "zip,city,state", a row has not three
  // fields, a ZIP is not five digits, a city is blank or longer than 30
  // characters, a state is not two letters, or the file holds no ZIP.
  static ZipTable load(const std::string& path);

  // REQUIRES: every entry well-formed as load() checks. Throws dbhost::Error
  // when `entries` is empty.
  static ZipTable fromEntries(std::vector<ZipEntry> entries);

  const std::vector<ZipPrefix>& prefixes() const { return prefixes_; }
  std::size_t zipCount() const { return zipCount_; }

 private:
  std::vector<ZipPrefix> prefixes_;  // ascending by prefix
  std::size_t zipCount_ = 0;
};

}  // namespace addrgen
