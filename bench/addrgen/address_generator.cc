/*
 * Turns one seeded random stream and a table of ZIPs into CSV rows of made-up mailing addresses.
 * The constructor checks the options, shuffles the ZIPs and prefixes and builds Zipf samplers over
 * them, so that a position in a shuffled list is a popularity rank. Rows then take their ZIP, name
 * and address from the same Rng, so adding, dropping or moving a draw changes the output for a
 * given seed. The generator keeps pointers to the table's entries, so the table must outlive it.
 */
#include "address_generator.h"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "csv_field.h"
#include "dbhost/error.h"
#include "name_lists.h"

namespace addrgen {

namespace {

constexpr std::size_t kMaxFieldLength = 30;

// Fisher-Yates from the back: slot i - 1 swaps with a slot in [0, i), possibly itself.
// std::shuffle would not do, since the way it uses the engine differs between libraries.
template <typename T>
void shuffle(std::vector<T>& items, Rng& rng) {
  for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[rng.below(i)]);
}

template <typename List>
std::string_view pick(const List& list, Rng& rng) {
  return list[rng.below(list.size())];
}

// Appends `value` in decimal, left-padded with zeros to `width` digits.
void appendNumber(std::string& out, std::uint64_t value, int width = 0) {
  // A 64-bit value has at most 20 decimal digits, so to_chars cannot run out of room.
  std::array<char, 24> buf;
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), value).ptr;
  const auto digits = static_cast<int>(end - buf.data());
  // 42 at width 4 becomes 0042; a value with more digits than the width is written whole.
  for (int i = digits; i < width; ++i) out.push_back('0');
  out.append(buf.data(), end);
}

void checkShare(double value, const char* name) {
  // The negated range test also rejects NaN, which fails both comparisons.
  if (!(value >= 0.0 && value <= 1.0)) throw dbhost::Error(std::string("addrgen: ") + name + " must be between 0 and 1");
}

}  // namespace

AddressGenerator::AddressGenerator(const ZipTable& table, const GeneratorOptions& options)
    : options_(options), rng_(options.seed) {
  checkShare(options.zip4Share, "the ZIP+4 share");
  checkShare(options.blankShare, "the blank-ZIP share");
  if (!(options.prefixSkew >= 0.0) || !(options.zipSkew >= 0.0))
    throw dbhost::Error("addrgen: a skew must be 0 or more");
  for (const auto& p : table.prefixes()) {
    Prefix prefix;
    for (const auto& e : p.entries) prefix.zips.push_back(&e);
    shuffle(prefix.zips, rng_);
    prefix.sampler = std::make_unique<ZipfSampler>(prefix.zips.size(), options.zipSkew);
    prefixes_.push_back(std::move(prefix));
  }
  // Each Prefix carries its own sampler, so a swap keeps the ZIPs and their ranks together.
  shuffle(prefixes_, rng_);
  prefixSampler_ = std::make_unique<ZipfSampler>(prefixes_.size(), options.prefixSkew);
}

void AddressGenerator::appendHeader(std::string& out) const {
  out.append("Name,Address,City,State,Zip");
  if (options_.extraField) out.append(",CustomerId");
  out.push_back('\n');
}

const ZipEntry& AddressGenerator::drawZip() {
  const Prefix& prefix = prefixes_[prefixSampler_->sample(rng_)];
  return *prefix.zips[prefix.sampler->sample(rng_)];
}

void AddressGenerator::appendName(std::string& out) {
  // Longest first name plus initial plus longest surname is 25 characters.
  out.append(pick(firstNames(), rng_));
  out.push_back(' ');
  if (rng_.chance(0.12)) {
    out.push_back(static_cast<char>('A' + rng_.below(26)));
    out.append(". ");
  }
  out.append(pick(lastNames(), rng_));
}

void AddressGenerator::appendAddress(std::string& out) {
  std::string address;
  if (rng_.chance(0.03)) {
    address.append("PO Box ");
    appendNumber(address, rng_.between(1, 9999));
  } else {
    // House numbers: mostly three and four digits, some shorter or longer.
    static constexpr std::array<std::uint64_t, 10> kDigitWeights = {1, 2, 2, 3, 3, 3, 4, 4, 4, 5};
    // Ten equally likely slots give one to five digits at 10, 20, 30, 30 and 10 percent.
    const std::uint64_t digits = kDigitWeights[rng_.below(kDigitWeights.size())];
    std::uint64_t low = 1;
    // Three digits give low = 100 and the range 100 to 999; one digit skips the loop and gives 1
    // to 9.
    for (std::uint64_t i = 1; i < digits; ++i) low *= 10;
    appendNumber(address, rng_.between(low, low * 10 - 1));
    address.push_back(' ');
    if (rng_.chance(0.15)) {
      address.append(pick(streetDirections(), rng_));
      address.push_back(' ');
    }
    address.append(pick(streetNames(), rng_));
    address.push_back(' ');
    address.append(pick(streetSuffixes(), rng_));
    if (rng_.chance(0.10)) {
      std::string unit(" ");
      unit.append(pick(unitDesignators(), rng_));
      unit.push_back(' ');
      appendNumber(unit, rng_.between(1, 999));
      // A unit that would pass the limit is dropped whole, never cut: 23 characters plus " Unit
      // 999" makes 32, so the address stays at 23.
      if (address.size() + unit.size() <= kMaxFieldLength) address.append(unit);
    }
  }
  appendCsvField(out, address);
}

void AddressGenerator::appendRow(std::string& out, std::uint64_t index) {
  const ZipEntry& zip = drawZip();
  // Both choices and the four digits are drawn even for a blank ZIP. Changing a share therefore
  // leaves the number of draws alone, and the other columns stay the same for one seed.
  const bool blank = rng_.chance(options_.blankShare);
  const bool plus4 = rng_.chance(options_.zip4Share);
  const std::uint64_t plus4Digits = rng_.between(1, 9999);

  appendName(out);  // names hold no comma or quote
  out.push_back(',');
  appendAddress(out);
  out.push_back(',');
  appendCsvField(out, zip.city);
  out.push_back(',');
  out.append(zip.state);
  out.push_back(',');
  if (!blank) {
    out.append(zip.zip);
    if (plus4) {
      out.push_back('-');
      appendNumber(out, plus4Digits, 4);
    }
  }
  if (options_.extraField) {
    out.append(",C");
    // Index 0 gives C00000001.
    appendNumber(out, index + 1, 8);
  }
  out.push_back('\n');
}

}  // namespace addrgen
