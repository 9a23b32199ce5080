// The angles of the figures, with their sines and cosines. Every run draws the
// same figures, so every run asks for the same 2,153 angles; their
// results, worked out once by the functions themselves, come with the program
// (angles.inc, written by tools/figure_angles.cpp), and a run looks them up
// instead of evaluating each again. An angle not in the table is evaluated as
// ever, so the table decides only how soon a result is at hand. The compiler
// lays the look-up table out, so it comes in the program's read-only pages.
#include "machine/figures/figures.h"
#include "machine/hardware/numeric/known_table.h"

namespace starburst {
namespace {

constexpr KnownAngle kFigureAngles[] = {
#include "machine/figures/angles.inc"
};

constexpr KnownSlots kFigureTable = MakeKnownSlots(kFigureAngles);

}  // namespace

std::span<const KnownAngle> FigureAngles() { return kFigureAngles; }
KnownTable FigureTable() { return kFigureTable.View(); }

}  // namespace starburst
