// The whole headless run of the scene, from the start-up line to the pages
// written, and the drawing alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/rig.h"
#ifndef STARBURST_EMULATE_EXTENDED
#include "output/png_pages.h"
#endif

namespace starburst::testing {
namespace {

void BM_Drawing(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    rig.frontEnd.endAtPoll = kDrawingPolls + 1;
    benchmark::DoNotOptimize(rig.Run());
  }
}
BENCHMARK(BM_Drawing)->Unit(benchmark::kMillisecond);

// The output layer is built on the native extended format only.
#ifndef STARBURST_EMULATE_EXTENDED
void BM_DrawingAndPages(benchmark::State& state) {
  char dir[] = "/tmp/starburst-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  for (auto _ : state) {
    Rig rig;
    rig.frontEnd.endAtPoll = kDrawingPolls + 1;
    benchmark::DoNotOptimize(rig.Run());
    std::string error;
    if (!WriteAllPages(dir, rig.surface, PixelScale{}, &error)) state.SkipWithError(error.c_str());
  }
  std::string cleanup = std::string("rm -rf ") + dir;
  if (std::system(cleanup.c_str()) != 0) state.SkipWithError("cleanup failed");
}
BENCHMARK(BM_DrawingAndPages)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace starburst::testing

BENCHMARK_MAIN();
