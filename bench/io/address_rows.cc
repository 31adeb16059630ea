#include "address_rows.h"

#include <array>
#include <fstream>
#include <random>
#include <string_view>

#include "dbhost/error.h"

namespace dbhost::bench {

namespace {

constexpr std::array<std::string_view, 12> kFirst = {"James", "Mary",  "Robert", "Patricia", "John",     "Jennifer",
                                                     "Zoë",   "José",  "Linda",  "Michael",  "Élodie",   "David"};
constexpr std::array<std::string_view, 10> kLast = {"Smith",  "Johnson", "Williams", "Brown",  "Jones",
                                                    "García", "Miller",  "Davis",    "Müller", "Wilson"};
constexpr std::array<std::string_view, 8> kStreet = {"Maple Ave", "Oak St",    "Main St",  "Cedar Ln",
                                                     "Park Blvd", "Elm Court", "Pine Rd", "Lake Dr"};
constexpr std::array<std::string_view, 8> kCity = {"Springfield", "Riverside", "Fairview", "Madison",
                                                   "Georgetown",  "Salem",     "Clinton",  "Ashland"};
constexpr std::array<std::string_view, 8> kState = {"IL", "CA", "TX", "NY", "MA", "OH", "WA", "FL"};

template <size_t N>
std::string_view pick(const std::array<std::string_view, N>& list, std::mt19937_64& rng) {
  return list[rng() % N];
}

void appendNumber(std::string& out, std::uint64_t value, int digits) {
  char buf[20];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<size_t>(digits));
}

void appendRow(std::string& out, long long index, std::mt19937_64& rng) {
  out += pick(kFirst, rng);
  out += ' ';
  out += pick(kLast, rng);
  out += ',';
  const bool unit = rng() % 20 == 0;  // "12 Oak St, Apt 3" needs quotes
  if (unit) out += '"';
  out += std::to_string(1 + rng() % 9999);
  out += ' ';
  out += pick(kStreet, rng);
  if (unit) {
    out += ", Apt ";
    out += std::to_string(1 + rng() % 40);
    out += '"';
  }
  out += ',';
  out += pick(kCity, rng);
  out += ',';
  out += pick(kState, rng);
  out += ',';
  const auto zipKind = rng() % 500;
  if (zipKind > 0) {  // one in 500 is blank
    appendNumber(out, rng() % 100000, 5);
    if (zipKind < 75) {
      out += '-';
      appendNumber(out, rng() % 10000, 4);
    }
  }
  out += ',';
  out += 'C';
  appendNumber(out, static_cast<std::uint64_t>(index), 8);
  out += '\n';
}

}  // namespace

std::uintmax_t writeAddressCsv(const std::filesystem::path& path, long long rows, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw Error("cannot write " + path.string());
  std::mt19937_64 rng(seed);
  std::string block = "Name,Address,City,State,Zip,CustomerId\n";
  for (long long i = 0; i < rows; ++i) {
    appendRow(block, i, rng);
    if (block.size() > (1u << 20)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  out.close();
  if (!out) throw Error("cannot write " + path.string());
  return std::filesystem::file_size(path);
}

}  // namespace dbhost::bench
