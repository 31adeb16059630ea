/*
 * Keeps a running total of the rank weights, scaled to end at 1, so that a uniform number picks
 * the first rank whose total exceeds it.
 */
#include "zipf_sampler.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace addrgen {

ZipfSampler::ZipfSampler(std::size_t n, double exponent) : cumulative_(n) {
  assert(n > 0 && exponent >= 0);
  double total = 0;
  for (std::size_t k = 0; k < n; ++k) {
    total += 1.0 / std::pow(static_cast<double>(k + 1), exponent);
    cumulative_[k] = total;
  }
  for (double& c : cumulative_) c /= total;
  cumulative_.back() = 1.0;
}

std::size_t ZipfSampler::sample(Rng& rng) const {
  const double u = rng.unit();
  // With three ranks and exponent 1 the totals are about 0.545, 0.818 and 1, so u = 0.6 gives rank
  // 1.
  const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), u);
  // u < 1.0 == back(), so `it` is never end().
  return static_cast<std::size_t>(it - cumulative_.begin());
}

double ZipfSampler::probability(std::size_t k) const {
  assert(k < cumulative_.size());
  return k == 0 ? cumulative_[0] : cumulative_[k] - cumulative_[k - 1];
}

}  // namespace addrgen
