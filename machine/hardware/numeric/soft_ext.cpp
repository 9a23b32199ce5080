// The slow paths of the software extended format: each operation in
// binary128, rounded to the x87 grid.
#include "machine/hardware/numeric/ext.h"

#ifndef STARBURST_NATIVE_EXTENDED

namespace starburst {

Ext Ext::Slow(Operation operation, Word as, Word ae, Word bs, Word be) {
  const Quad x = FromWords(as, ae).ToQuad(), y = FromWords(bs, be).ToQuad();
  switch (operation) {
    case kSum: {
      const Quad s = x + y;
      return FromQuad(quad::RoundToExtended(s, [&] { return quad::SumError(x, y, s); }));
    }
    case kProduct: {
      const Quad p = x * y;
      return FromQuad(quad::RoundToExtended(p, [&] { return quad::ProductError(x, y, p); }));
    }
    case kQuotient:
      break;
  }
  const Quad q = x / y;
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
