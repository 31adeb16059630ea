// A seeded random source whose output is the same on every platform.
//
// The standard engines are fully specified, but the standard distributions
// are not: their results differ between library implementations. So the
// generator draws raw 64-bit words from std::mt19937_64 and maps them to
// ranges and probabilities here, with arithmetic that is the same everywhere.
#pragma once

#include <cstdint>
#include <random>

namespace addrgen {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}

  // A raw 64-bit word.
  std::uint64_t next() { return engine_(); }

  // REQUIRES: n > 0. Returns a value in [0, n), bias-free (Lemire's method).
  std::uint64_t below(std::uint64_t n) {
    unsigned __int128 m = static_cast<unsigned __int128>(next()) * n;
    auto low = static_cast<std::uint64_t>(m);
    if (low < n) {
      const std::uint64_t threshold = (0 - n) % n;
      while (low < threshold) {
        m = static_cast<unsigned __int128>(next()) * n;
        low = static_cast<std::uint64_t>(m);
      }
    }
    return static_cast<std::uint64_t>(m >> 64);
  }

  // REQUIRES: lo <= hi. Returns a value in [lo, hi].
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }

  // Returns a double in [0, 1) from the top 53 bits of one word.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  // REQUIRES: 0 <= p <= 1. Returns true with probability p.
  bool chance(double p) { return unit() < p; }

 private:
  std::mt19937_64 engine_;
};

}  // namespace addrgen
