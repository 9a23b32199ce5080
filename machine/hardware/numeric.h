// The numeric model of the whole program. Include this header; the pieces
// are in numeric/.
//
// Every scene quantity is a Real, an IEEE single (numeric/real.h). Each
// right-hand side is evaluated in the x87 80-bit extended format and rounded
// to single once, at the assignment. In C++ that means: start every
// expression with an Ext operand so the rest of it is promoted, and let the
// assignment to a Real do the one rounding. Decimal constants are written as
// float literals (0.8f), so the single nearest to the decimal is what enters
// the arithmetic.
//
// The build keeps this true: no fast-math and no floating-point contraction
// (see CMakeLists.txt). float and double arithmetic carries no excess
// precision, so the explicit Ext operands are the only place where extended
// precision appears.
//
// The pieces:
// - numeric/quad.h: IEEE binary128, the emulation's working format;
// - numeric/x87_grid.h: rounding a binary128 value to the x87 grid;
// - numeric/ext.h: Ext, the x87 format on every machine (soft_ext.h, with
//   words.h, where the machine has none);
// - numeric/x87_bits.h: the x87 encoding, for tables of results;
// - numeric/pairs.h: pairs of values, for the functions' approximations;
// - numeric/functions.h: Sin, Cos and Atan, correctly rounded
//   (functions.cpp, with the fast sine and cosine in doubles_sincos.cpp and
//   the exact evaluations in precise.cpp), and the cache of Sin and Cos
//   (cache.cpp), with runs of angles that repeat (angle_run.h). Sqrt is
//   correctly rounded by the hardware on x86-64 and by the rounding of
//   soft_ext.cpp elsewhere.
#pragma once

#include "machine/hardware/numeric/angle_run.h"
#include "machine/hardware/numeric/ext.h"
#include "machine/hardware/numeric/functions.h"
#include "machine/hardware/numeric/quad.h"
#include "machine/hardware/numeric/real.h"
#include "machine/hardware/numeric/x87_bits.h"
#include "machine/hardware/numeric/x87_grid.h"
