// Draws ranks 0..n-1 with Zipf probabilities: rank k has weight 1/(k+1)^s.
//
// Rank 0 is the most likely. The cumulative weights are computed once; a
// draw is one uniform number and a binary search, so it costs O(log n).
#pragma once

#include <cstddef>
#include <vector>

#include "rng.h"

namespace addrgen {

class ZipfSampler {
 public:
  // REQUIRES: n > 0, exponent >= 0 (0 gives a uniform choice).
  ZipfSampler(std::size_t n, double exponent);

  // Returns a rank in [0, size()).
  std::size_t sample(Rng& rng) const;

  std::size_t size() const { return cumulative_.size(); }

  // Returns the probability of rank k. REQUIRES: k < size().
  double probability(std::size_t k) const;

 private:
  std::vector<double> cumulative_;  // normalised, last element 1.0
};

}  // namespace addrgen
