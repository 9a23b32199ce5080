// Writing the eight pages at the end of a run: the whole durable, atomic set,
// and the image encoding alone at the zlib settings worth comparing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "output/png_pages.h"
#include "tests/rig.h"

namespace starburst::testing {
namespace {

// The pages of the whole drawing, made once.
const Surface& DrawnSurface() {
  static Rig* rig = [] {
    auto* r = new Rig;
    r->frontEnd.endAtPoll = kDrawingPolls + 1;
    r->Run();
    return r;
  }();
  return rig->surface;
}

void BM_WriteAllPages(benchmark::State& state) {
  const Surface& surface = DrawnSurface();
  char dir[] = "/tmp/starburst-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  for (auto _ : state) {
    std::string error;
    if (!WriteAllPages(dir, surface, PixelScale{}, &error)) state.SkipWithError(error.c_str());
  }
  std::string cleanup = std::string("rm -rf ") + dir;
  if (std::system(cleanup.c_str()) != 0) state.SkipWithError("cleanup failed");
}
BENCHMARK(BM_WriteAllPages)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The encoding alone, in memory: what is left of the whole is the files'
// creation, fsync and rename.
void BM_EncodeAllPages(benchmark::State& state) {
  const Surface& surface = DrawnSurface();
  std::string png;
  for (auto _ : state) {
    for (int i = 0; i < kPageCount; ++i) {
      EncodePagePng(surface.PageAt(i), surface.CurrentPalette(), PixelScale{}, png);
      benchmark::DoNotOptimize(png.data());
    }
  }
}
BENCHMARK(BM_EncodeAllPages)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace starburst::testing

BENCHMARK_MAIN();
