// Tables of a small presort run for the report tests, held in memory.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "render/report_layout.h"

namespace dbhost::render::testing {

// Feeds the report tests with one small presort run, plus helpers that make long zip lists and
// read back output. rows() builds the tables of a MemoryRowSource from the plain fields, so a test
// can change a field first and then build its source. The figures agree across the tables and have
// to change together: direct sums to 37, zip3 to 119 and residual to 13, which are the category
// quantities and make 169 pieces.
struct SampleRun {
  std::vector<std::pair<std::string, double>> direct = {{"01234", 12}, {"12345", 15}, {"12346", 10}};
  std::vector<std::pair<std::string, double>> zip3 = {{"123", 58}, {"456", 61}};
  std::vector<std::pair<std::string, double>> residual = {{"789", 4}, {"901", 7}, {"990", 2}};
  // Cat, Quantity, Postage in ten-thousandths
  std::vector<std::tuple<std::string, double, long long>> categories = {
      {"1", 37, 107300}, {"2", 119, 345100}, {"3", 13, 48100}};
  double piecesToMail = 169;
  // Sum of the category postages, 107300 + 345100 + 48100, in the same unit: 50.05.
  long long totalPostage = 500500;
  std::vector<std::pair<std::string, double>> threeDigit = {{"555", 999}};

  MemoryRowSource rows() const {
    MemoryRowSource source;
    TableRows zipcount{{"Zip5", "Quantity"}, {}};
    for (const auto& [zip, q] : direct) zipcount.rows.push_back({zip, q});
    source.add("ZIPCOUNT.DB", zipcount);
    // No columns and one empty row per entry: only the size of threeDigit reaches the source, not
    // its zips or quantities.
    TableRows digits{{}, {}};
    for (std::size_t i = 0; i < threeDigit.size(); ++i) digits.rows.push_back({});
    source.add("3DGTZIP.DB", digits);
    source.add("SUMPOSTG.DB", {{"PiecesToMail", "TotalPostage"}, {{piecesToMail, Money{totalPostage}}}});
    TableRows category{{"Cat", "Quantity", "Postage"}, {}};
    for (const auto& [cat, q, p] : categories) category.rows.push_back({cat, q, Money{p}});
    source.add("CATEGORY.DB", category);
    TableRows cat2{{"Zip3", "Quantity"}, {}};
    for (const auto& [zip, q] : zip3) cat2.rows.push_back({zip, q});
    source.add("CAT2.DB", cat2);
    TableRows cat3{{"Zip3", "Quantity"}, {}};
    for (const auto& [zip, q] : residual) cat3.rows.push_back({zip, q});
    source.add("CAT3.DB", cat3);
    return source;
  }
};

inline std::vector<std::pair<std::string, double>> manyZips(int count) {
  std::vector<std::pair<std::string, double>> zips;
  for (int i = 0; i < count; ++i) {
    char zip[16];
    // Stays at five digits while count is at most 90000.
    std::snprintf(zip, sizeof zip, "%05d", 10000 + i);
    // Quantities cycle from 10 to 16: i = 6 gives 16, i = 7 gives 10 again.
    zips.push_back({zip, 10.0 + i % 7});
  }
  return zips;
}

// The standard output of a shell command (the PDF checks run poppler's tools).
inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  // Appends by byte count, so zero bytes in the output are kept.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  return out;
}

// The bytes of `file` ("" when it cannot be read).
inline std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace dbhost::render::testing
