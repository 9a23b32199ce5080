// Bytes the terminal front end writes per frame, during the drawing and
// during the playback, for braille at several terminal sizes and colour
// depths, and for sixel and kitty images. Reported as counters; the time is
// that of rendering and encoding alone.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "frontends/terminal/cells.h"
#include "frontends/terminal/graphics.h"
#include "tests/rig.h"

namespace starburst::testing {
namespace {

constexpr std::uint64_t kPlaybackFrames = 600;

struct Totals {
  std::uint64_t drawingBytes = 0, drawingFrames = 0, playbackBytes = 0, playbackFrames = 0;
  std::uint64_t largestFrame = 0;
};

// Runs the scene with every frame encoded as `encode` does it, the first
// frame (the empty screen) not counted.
template <typename Encode>
Totals Measure(Encode encode) {
  Totals totals;
  Rig rig;
  rig.frontEnd.endAtPoll = kDrawingPolls + 2 * kPlaybackFrames;
  std::size_t seen = 0;
  std::string out;
  rig.frontEnd.onSync = [&] {
    if (rig.frontEnd.shownAt.size() == seen) return;
    seen = rig.frontEnd.shownAt.size();
    out.clear();
    encode(rig.surface.VisiblePixels(), out);
    if (seen <= 1) return;
    const bool drawing = rig.frontEnd.syncs <= kDrawingPolls;
    (drawing ? totals.drawingBytes : totals.playbackBytes) += out.size();
    ++(drawing ? totals.drawingFrames : totals.playbackFrames);
    totals.largestFrame = std::max<std::uint64_t>(totals.largestFrame, out.size());
  };
  rig.Run();
  return totals;
}

void Report(benchmark::State& state, const Totals& t) {
  state.counters["drawing_B_per_frame"] =
      double(t.drawingBytes) / double(std::max<std::uint64_t>(1, t.drawingFrames));
  state.counters["playback_B_per_frame"] =
      double(t.playbackBytes) / double(std::max<std::uint64_t>(1, t.playbackFrames));
  state.counters["largest_frame_B"] = double(t.largestFrame);
}

void BM_Braille(benchmark::State& state) {
  const int columns = int(state.range(0)), rows = int(state.range(1));
  const auto depth = static_cast<terminal::ColourDepth>(state.range(2));
  const terminal::Layout layout = terminal::LayoutFor(columns, rows);
  Totals totals;
  for (auto _ : state) {
    terminal::CellScreen screen;
    std::vector<terminal::Cell> cells;
    totals = Measure([&](const Page& page, std::string& out) {
      terminal::RenderCells(page, layout, cells);
      screen.Draw(cells, layout, depth, StandardPalette(), out);
    });
  }
  Report(state, totals);
}
// Columns, rows, colour depth (0: 16 colours, 1: 256, 2: 24-bit).
BENCHMARK(BM_Braille)
    ->Args({160, 50, 2})
    ->Args({160, 50, 1})
    ->Args({160, 50, 0})
    ->Args({80, 24, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Image(benchmark::State& state) {
  const bool kitty = state.range(0) != 0;
  const int scale = int(state.range(1));
  Totals totals;
  for (auto _ : state) {
    std::optional<Page> shown;
    terminal::SixelEncoder sixel(scale);
    terminal::KittyImages images(scale);
    totals = Measure([&](const Page& page, std::string& out) {
      // An unchanged page is not sent again.
      if (shown && *shown == page) return;
      shown = page;
      if (kitty) {
        images.Append(page, StandardPalette(), out);
      } else {
        sixel.Append(page, StandardPalette(), out);
      }
    });
  }
  Report(state, totals);
}
// Protocol (0: sixel, 1: kitty), scale (3: 960 x 720).
BENCHMARK(BM_Image)->Args({0, 3})->Args({1, 3})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace starburst::testing

BENCHMARK_MAIN();
