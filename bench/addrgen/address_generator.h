// Makes a seeded, reproducible list of US mailing addresses as CSV rows.
//
// The ZIPs are skewed the way a real mailing list is: a three-digit prefix
// is drawn by Zipf rank over a shuffled list of the prefixes, then a ZIP by
// Zipf rank over the shuffled ZIPs of that prefix. A few prefixes and ZIPs
// are dense and most are thin, so a list of a few thousand pieces already
// has five-digit groups of ten or more, three-digit groups of fifty or more
// among the rest, and a long tail of single pieces. A share of the ZIPs get
// a "+4" suffix ("02134-5521") and a small share are left blank.
//
// The same seed, options and ZIP table give the same rows, byte for byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rng.h"
#include "zip_table.h"
#include "zipf_sampler.h"

namespace addrgen {

struct GeneratorOptions {
  std::uint64_t seed = 1;
  bool extraField = false;   // a sixth column, CustomerId
  double zip4Share = 0.15;   // share of ZIPs written as ZIP+4
  double blankShare = 0.002; // share of blank ZIPs
  double prefixSkew = 1.0;   // Zipf exponent over three-digit prefixes
  double zipSkew = 1.0;      // Zipf exponent over the ZIPs of one prefix
};

class AddressGenerator {
 public:
  // REQUIRES: table has at least one ZIP; shares in [0, 1]; skews >= 0.
  // Throws dbhost::Error naming the option when a share or skew is out of range.
  AddressGenerator(const ZipTable& table, const GeneratorOptions& options);

  // Appends the CSV header line: Name,Address,City,State,Zip[,CustomerId].
  void appendHeader(std::string& out) const;

  // Appends the next row as one CSV line (with "\n"). `index` is the row's
  // zero-based number, which the CustomerId is made from.
  void appendRow(std::string& out, std::uint64_t index);

 private:
  struct Prefix {
    std::vector<const ZipEntry*> zips;  // shuffled
    std::unique_ptr<ZipfSampler> sampler;
  };

  const ZipEntry& drawZip();
  void appendName(std::string& out);
  void appendAddress(std::string& out);

  GeneratorOptions options_;
  Rng rng_;
  std::vector<Prefix> prefixes_;  // shuffled
  std::unique_ptr<ZipfSampler> prefixSampler_;
};

}  // namespace addrgen
