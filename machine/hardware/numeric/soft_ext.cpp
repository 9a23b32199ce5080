// The slow paths of the software extended format: each operation in
// binary128, rounded to the x87 grid.
#include "machine/hardware/numeric/ext.h"

#ifndef STARBURST_NATIVE_EXTENDED

namespace starburst {

Ext Ext::SlowAdd(Word as, Word ae, Word bs, Word be) {
  const Ext a = FromWords(as, ae), b = FromWords(bs, be);
  const Quad x = a.ToQuad(), y = b.ToQuad(), s = x + y;
  return FromQuad(quad::RoundToExtended(s, [&] { return quad::SumError(x, y, s); }));
}

Ext Ext::SlowMultiply(Word as, Word ae, Word bs, Word be) {
  const Ext a = FromWords(as, ae), b = FromWords(bs, be);
  const Quad x = a.ToQuad(), y = b.ToQuad(), p = x * y;
  return FromQuad(quad::RoundToExtended(p, [&] { return quad::ProductError(x, y, p); }));
}

Ext Ext::SlowDivide(Word as, Word ae, Word bs, Word be) {
  const Ext a = FromWords(as, ae), b = FromWords(bs, be);
  const Quad x = a.ToQuad(), y = b.ToQuad(), q = x / y;
  return FromQuad(quad::RoundToExtended(q, [&] { return quad::QuotientError(x, y, q); }));
}

Ext Ext::SquareRoot(Ext a) {
  const Quad x = a.ToQuad(), r = quad::Sqrt(x);
  return FromQuad(quad::RoundToExtended(r, [&] { return quad::RootError(x, r); }));
}

// A value on the x87 grid rounds to a whole number exactly as it would in
// the x87 format.
Ext Ext::SlowRoundToInteger(Ext a) { return FromQuad(quad::Rint(a.ToQuad())); }

}  // namespace starburst

#endif
