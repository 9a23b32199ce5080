// What the correctly rounded sine costs against the x87 library's, per
// argument not yet remembered: a run meets 2,153 distinct arguments.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "machine/hardware/numeric.h"

namespace starburst {
namespace {

// Angles spread over a few turns, as the scene's are.
std::vector<Ext> Angles() {
  std::vector<Ext> angles;
  for (int i = 0; i < 2403; ++i) angles.push_back(Ext(Real(i) * 0.0052f) + Real(i) * 1e-9f);
  return angles;
}

void BM_SineCorrectlyRounded(benchmark::State& state) {
  std::vector<Ext> angles = Angles();
  for (auto _ : state) {
    for (Ext a : angles) benchmark::DoNotOptimize(numeric_detail::UncachedSin(a));
  }
}
BENCHMARK(BM_SineCorrectlyRounded)->Unit(benchmark::kMillisecond);

void BM_SineLibrary(benchmark::State& state) {
  std::vector<Ext> angles = Angles();
  for (auto _ : state) {
    if constexpr (kExtendedIsNative) {
      for (Ext a : angles) benchmark::DoNotOptimize(std::sin(a));
    }
  }
}
BENCHMARK(BM_SineLibrary)->Unit(benchmark::kMillisecond);

// The scene's kind of right-hand side, singles in and a single out: a
// product, a quotient and sums, each rounded to the extended format.
void BM_ExtendedArithmetic(benchmark::State& state) {
  std::vector<Real> values;
  for (int i = 1; i <= 1024; ++i) values.push_back(Real(i) * 0.37f + 0.1f);
  for (auto _ : state) {
    Real sum = 0;
    for (std::size_t i = 0; i + 2 < values.size(); ++i) {
      sum = Ext(values[i]) * values[i + 1] / values[i + 2] + sum - Ext(values[i]) * 0.5f;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ExtendedArithmetic)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace starburst
