// addrgen: writes a seeded list of US mailing addresses as CSV on stdout.
//
//   addrgen --count N --seed S [--extra-field] [--zips FILE] > names.csv
//
// The header is Name,Address,City,State,Zip (and CustomerId with
// --extra-field). The same arguments give the same file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "address_generator.h"
#include "dbhost/error.h"
#include "zip_table.h"

namespace {

// Writes `buffer` to stdout and empties it. Throws dbhost::Error when the
// write fails (a full disk, a closed pipe).
void flush(std::string& buffer) {
  if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), stdout) != buffer.size())
    throw dbhost::Error(std::string("addrgen: cannot write the list: ") + std::strerror(errno));
  buffer.clear();
}

int generate(std::uint64_t count, const std::string& zipsPath, const addrgen::GeneratorOptions& options) {
  const auto table = addrgen::ZipTable::load(zipsPath);
  addrgen::AddressGenerator generator(table, options);
  constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  std::string buffer;
  buffer.reserve(kFlushAt + 256);
  generator.appendHeader(buffer);
  for (std::uint64_t i = 0; i < count; ++i) {
    generator.appendRow(buffer, i);
    if (buffer.size() >= kFlushAt) flush(buffer);
  }
  flush(buffer);
  if (std::fflush(stdout) != 0)
    throw dbhost::Error(std::string("addrgen: cannot write the list: ") + std::strerror(errno));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a seeded list of US mailing addresses as CSV on standard output"};
  std::uint64_t count = 0;
  addrgen::GeneratorOptions options;
  std::string zipsPath = ADDRGEN_DEFAULT_ZIPS;
  app.add_option("--count", count, "Number of addresses")->required();
  app.add_option("--seed", options.seed, "Seed of the random source (same seed, same list)")->capture_default_str();
  app.add_flag("--extra-field", options.extraField, "Add a sixth field, CustomerId");
  app.add_option("--zips", zipsPath, "The ZIP list, CSV zip,city,state")->capture_default_str();
  app.add_option("--zip4-share", options.zip4Share, "Share of ZIPs written as ZIP+4")->capture_default_str();
  app.add_option("--blank-share", options.blankShare, "Share of blank ZIPs")->capture_default_str();
  app.add_option("--prefix-skew", options.prefixSkew, "Zipf exponent over three-digit prefixes")->capture_default_str();
  app.add_option("--zip-skew", options.zipSkew, "Zipf exponent over the ZIPs of a prefix")->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  try {
    return generate(count, zipsPath, options);
  } catch (const dbhost::Error& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
