// The x87 extended format in software, where long double is binary128
// (aarch64, WebAssembly) or STARBURST_EMULATE_EXTENDED asks for it.
//
// An Ext holds the x87 encoding itself: the 64-bit significand with its
// explicit leading bit, then the sign and the 15-bit biased exponent. The
// scene's operands are normal numbers and zeros, and so are its results:
// for those each operation is integer arithmetic on the significands,
// exact up to one rounding to 64 bits, to nearest with ties to even (a sum
// keeps 62 bits below the significand and a sticky bit; a product is exact
// in 128 bits; a quotient rounds on its remainder). Most of the scene's
// operands are singles: a sum of two short significands close together, or
// a product of two of 32 bits or fewer, is exact in one word and needs no
// rounding. Everything else (subnormals, infinities, NaNs, results out of
// the normal range) and the square root are done in binary128 and rounded
// to the x87 grid (x87_grid.h), which is slower and rarely needed.
#pragma once

#include <concepts>
#include <cstdint>

#include "machine/hardware/numeric/quad.h"
#include "machine/hardware/numeric/real.h"
#include "machine/hardware/numeric/words.h"
#include "machine/hardware/numeric/x87_grid.h"

namespace starburst {

class Ext;
template <class T>
concept ExtOperand = std::same_as<T, Ext> || std::same_as<T, Real> || std::same_as<T, double> ||
                     std::same_as<T, int>;
// Mixed expressions need their own overloads: with only Ext op Ext, the
// built-in float operators (through the conversion to Real) would be as good
// a match and the call ambiguous.
template <class A, class B>
concept ExtExpression =
    ExtOperand<A> && ExtOperand<B> && (std::same_as<A, Ext> || std::same_as<B, Ext>);

class Ext {
 public:
  static constexpr int kBias = 16383;
  static constexpr std::uint64_t kLeadingBit = 1ull << 63;
  static constexpr std::uint16_t kSign = 0x8000, kExponent = 0x7FFF;
  using Word = std::uint64_t;

  Ext() = default;
  // Singles, doubles and ints all lie on the x87 grid.
  Ext(Real v) {
    std::uint32_t u = BitsOf(v);
    unsigned exponent = (u >> 23) & 0xFF;
    std::uint64_t fraction = u & 0x7FFFFF;
    signExponent_ = static_cast<std::uint16_t>((u >> 16) & kSign);
    if (exponent - 1 < 0xFE) {
      signExponent_ |= static_cast<std::uint16_t>(exponent - 127 + kBias);
      significand_ = kLeadingBit | fraction << 40;
    } else if (exponent != 0 || fraction != 0) {
      *this = FromRare(v);  // subnormal, infinite or NaN
    }
  }
  Ext(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    unsigned exponent = (u >> 52) & 0x7FF;
    std::uint64_t fraction = u & ((1ull << 52) - 1);
    signExponent_ = static_cast<std::uint16_t>((u >> 48) & kSign);
    if (exponent - 1 < 0x7FE) {
      signExponent_ |= static_cast<std::uint16_t>(exponent - 1023 + kBias);
      significand_ = kLeadingBit | fraction << 11;
    } else if (exponent != 0 || fraction != 0) {
      *this = FromRare(v);
    }
  }
  constexpr Ext(int v) {
    if (v == 0) return;
    std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    int lead = 63 - __builtin_clzll(m);
    significand_ = m << (63 - lead);
    signExponent_ = static_cast<std::uint16_t>((v < 0 ? kSign : 0) | (kBias + lead));
  }

  // The assignment to a Real: one rounding, from the 64-bit value.
  operator Real() const {
    int exponent = Exponent();
    std::uint32_t sign = static_cast<std::uint32_t>(Sign()) << 16;
    if (exponent == 0 && significand_ == 0) return RealFromBits(sign);
    int e = exponent - kBias;
    if (exponent == kExponent || e < -126 || e > 127) return RareToReal(*this);
    std::uint64_t kept = RoundedTop(significand_, 40);
    if (kept >> 24) {
      kept >>= 1;
      ++e;
    }
    if (e > 127) return RealFromBits(sign | 0x7F800000u);
    return RealFromBits(sign | static_cast<std::uint32_t>(e + 127) << 23 |
                        (static_cast<std::uint32_t>(kept) & 0x7FFFFF));
  }
  explicit operator double() const {
    int exponent = Exponent();
    std::uint64_t sign = static_cast<std::uint64_t>(Sign()) << 48;
    std::uint64_t u;
    int e = exponent - kBias;
    if (exponent == 0 && significand_ == 0) {
      u = sign;
    } else if (exponent == kExponent || e < -1022 || e > 1023) {
      return RareToDouble(*this);
    } else {
      std::uint64_t kept = RoundedTop(significand_, 11);
      if (kept >> 53) {
        kept >>= 1;
        ++e;
      }
      u = e > 1023 ? sign | 0x7FF0000000000000ull
                   : sign | static_cast<std::uint64_t>(e + 1023) << 52 | (kept & ((1ull << 52) - 1));
    }
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
  }

  // The x87 encoding, and back.
  std::uint64_t Significand() const { return significand_; }
  std::uint16_t SignExponent() const { return static_cast<std::uint16_t>(signExponent_); }
  static constexpr Ext FromX87(std::uint16_t signExponent, std::uint64_t significand) {
    Ext e;
    e.signExponent_ = signExponent;
    e.significand_ = significand;
    return e;
  }

  // q must lie on the x87 grid.
  static Ext FromQuad(Quad q) {
    Ext e;
    std::uint16_t signExponent;
    quad::ToX87(q, &signExponent, &e.significand_);
    e.signExponent_ = signExponent;
    return e;
  }
  Quad ToQuad() const { return quad::FromX87(SignExponent(), significand_); }

  Ext operator-() const { return FromX87(SignExponent() ^ kSign, significand_); }
  Ext Magnitude() const { return FromX87(static_cast<std::uint16_t>(Exponent()), significand_); }

  // Each operation takes its operands' words as separate values, which
  // WebAssembly passes in its locals, where an Ext would go through memory.
  static Ext Add(const Ext& a, const Ext& b) {
    return AddWords(a.significand_, a.signExponent_, b.significand_, b.signExponent_);
  }
  static Ext AddWords(Word as, Word ae, Word bs, Word be);

  static Ext Multiply(const Ext& a, const Ext& b) {
    return MultiplyWords(a.significand_, a.signExponent_, b.significand_, b.signExponent_);
  }
  static Ext MultiplyWords(Word as, Word ae, Word bs, Word be);

  static Ext Divide(const Ext& a, const Ext& b) {
    return DivideWords(a.significand_, a.signExponent_, b.significand_, b.signExponent_);
  }
  static Ext DivideWords(Word as, Word ae, Word bs, Word be);

  static Ext SquareRoot(Ext a);

  // To the nearest whole number, ties to even.
  static Ext RoundToInteger(Ext a) {
    if (!a.IsNormal()) return a.IsZero() ? a : SlowRoundToInteger(a);
    if (a.Exponent() - kBias >= 63) return a;
    const std::uint16_t sign = a.Sign();
    const std::uint64_t whole = WholeMagnitude(a);
    if (whole == 0) return FromX87(sign, 0);
    const int lead = 63 - __builtin_clzll(whole);
    return FromX87(static_cast<std::uint16_t>(sign | (kBias + lead)), whole << (63 - lead));
  }

  // a to the nearest whole number, ties to even, as an integer: as the x87's
  // fistp, false for a NaN and for a value that does not fit in 63 bits and
  // a sign, the most negative value included.
  static bool ToWhole(Ext a, long long* whole) {
    if (!a.IsNormal()) {
      const bool tiny = a.Exponent() == 0;  // zero or subnormal
      if (tiny) *whole = 0;
      return tiny;
    }
    if (a.Exponent() - kBias >= 63) return false;
    const std::uint64_t rounded = WholeMagnitude(a);
    if (rounded >> 63) return false;  // rounded up to 2^63
    const long long magnitude = static_cast<long long>(rounded);
    *whole = a.Sign() != 0 ? -magnitude : magnitude;
    return true;
  }

  // Equal values have the same bits, but for the two zeros and the NaNs;
  // most comparisons find different significands, and stop there.
  static bool Equal(const Ext& a, const Ext& b) {
    if (a.significand_ == b.significand_ && a.signExponent_ == b.signExponent_) return !a.IsNaN();
    return a.IsZero() && b.IsZero();
  }
  static bool Less(Ext a, Ext b) {
    if (a.IsNaN() || b.IsNaN() || (a.IsZero() && b.IsZero())) return false;
    const bool na = a.Sign() != 0, nb = b.Sign() != 0;
    if (na != nb) return na;
    return na ? a.MagnitudeAbove(b) : b.MagnitudeAbove(a);
  }

 private:
  // The words as the members hold them.
  static Ext FromWords(Word significand, Word signExponent) {
    Ext e;
    e.significand_ = significand;
    e.signExponent_ = signExponent;
    return e;
  }

  // The conversions of values outside the normal range, through binary128,
  // out of line: the scene's callers inline the common ones.
  [[gnu::noinline, gnu::cold]] static Ext FromRare(Real v) { return FromQuad(Quad(v)); }
  [[gnu::noinline, gnu::cold]] static Ext FromRare(double v) { return FromQuad(Quad(v)); }
  [[gnu::noinline, gnu::cold]] static Real RareToReal(const Ext& a) {
    return static_cast<Real>(a.ToQuad());
  }
  [[gnu::noinline, gnu::cold]] static double RareToDouble(const Ext& a) {
    return static_cast<double>(a.ToQuad());
  }

  // The biased exponent, and the sign bit where the x87 encoding has it.
  int Exponent() const { return static_cast<int>(signExponent_ & kExponent); }
  std::uint16_t Sign() const { return static_cast<std::uint16_t>(signExponent_ & kSign); }
  bool IsNormal() const { return Exponent() - 1u < kExponent - 1u; }
  bool IsZero() const { return Exponent() == 0 && significand_ == 0; }
  bool IsNaN() const {
    return Exponent() == kExponent && (significand_ << 1) != 0;
  }
  // Orders the magnitudes of all values but NaNs.
  bool MagnitudeAbove(Ext b) const {
    const int ea = Exponent(), eb = b.Exponent();
    return (ea > eb) | ((ea == eb) & (significand_ > b.significand_));
  }

  // The top 64 - dropped bits of a significand, rounded to nearest, ties to
  // even; the result may carry into one more bit.
  static std::uint64_t RoundedTop(std::uint64_t significand, int dropped) {
    std::uint64_t kept = significand >> dropped;
    const std::uint64_t rest = significand & ((1ull << dropped) - 1);
    return kept + RoundsUp(rest, 1ull << (dropped - 1), kept);
  }

  // 1 when the dropped part rest, against half a unit of the last bit kept,
  // rounds kept up (ties to even); else 0. Without a branch: which way a
  // rounding goes is as good as random.
  static std::uint64_t RoundsUp(std::uint64_t rest, std::uint64_t half, std::uint64_t kept) {
    return static_cast<std::uint64_t>(rest > half) | (static_cast<std::uint64_t>(rest == half) & kept);
  }

  // |a| to the nearest whole number, ties to even, for a normal a below 2^63;
  // 2^63 itself where a rounds up to it.
  static std::uint64_t WholeMagnitude(Ext a) {
    const int e = a.Exponent() - kBias;
    if (e < -1) return 0;
    if (e == -1) return a.significand_ > kLeadingBit ? 1 : 0;  // one half goes to even 0
    return RoundedTop(a.significand_, 63 - e);
  }

  // x and y ordered by magnitude, shift the difference of their exponents,
  // e the larger: when both significands have 24 bits or fewer (singles,
  // small whole numbers) and shift is under 40, their sum or difference is
  // exact in one word, with no rounding. False for the others.
  static bool ShortSum(std::uint64_t x, std::uint64_t y, unsigned shift, bool differ,
                       std::uint16_t sign, int e, Ext* out) {
    if (((x | y) << 24) != 0 || shift >= 40) return false;
    const std::uint64_t part = y >> shift;  // exact: the low 40 bits were zeros
    std::uint64_t significand;
    if (!differ) {
      const std::uint64_t sum = x + part;
      // A carry drops the lowest bit, a zero: part's lowest 40 - shift are.
      const std::uint64_t carry = sum < x;
      significand = (sum >> carry) | (carry << 63);
      e += static_cast<int>(carry);
    } else {
      const std::uint64_t difference = x - part;
      if (difference == 0) {  // exact cancellation gives +0
        *out = Ext();
        return true;
      }
      const int zeros = __builtin_clzll(difference);
      significand = difference << zeros;
      e -= zeros;
    }
    if (e < 1 || e >= kExponent) return false;
    *out = FromX87(static_cast<std::uint16_t>(sign | e), significand);
    return true;
  }

  // hi:lo has its leading bit at the top of hi and the biased exponent e:
  // rounds it to 64 bits. False when the result is not a normal number, for
  // the slow path.
  static bool Round(std::uint16_t sign, int e, std::uint64_t hi, std::uint64_t lo, Ext* out) {
    if (e < 1) return false;
    hi += RoundsUp(lo, kLeadingBit, hi);
    if (hi == 0) {  // all ones rounded up
      hi = kLeadingBit;
      ++e;
    }
    if (e >= kExponent) return false;
    *out = FromX87(static_cast<std::uint16_t>(sign | e), hi);
    return true;
  }

  // binary128 with the rounding of x87_grid.h (soft_ext.cpp).
  // One function for the three operations, so that it has three callers:
  // the WebAssembly optimiser inlines a function that has only one, and the
  // binary128 work would then give each fast path a frame in memory.
  enum Operation { kSum, kProduct, kQuotient };
  static Ext Slow(Operation operation, Word as, Word ae, Word bs, Word be);
  static Ext SlowRoundToInteger(Ext a);

  // The x87 layout: a cache may key on the first ten bytes. The sign and
  // exponent take a whole word, the bits above them zeros: every store of a
  // value is then of whole words, which a copy's word loads can take straight
  // from the store (a two-byte store under an eight-byte load stalls it).
  std::uint64_t significand_ = 0;
  std::uint64_t signExponent_ = 0;
};

template <class A, class B>
  requires ExtExpression<A, B>
inline Ext operator+(A a, B b) { return Ext::Add(Ext(a), Ext(b)); }
template <class A, class B>
  requires ExtExpression<A, B>
inline Ext operator-(A a, B b) { return Ext::Add(Ext(a), -Ext(b)); }
template <class A, class B>
  requires ExtExpression<A, B>
inline Ext operator*(A a, B b) { return Ext::Multiply(Ext(a), Ext(b)); }
template <class A, class B>
  requires ExtExpression<A, B>
inline Ext operator/(A a, B b) { return Ext::Divide(Ext(a), Ext(b)); }

template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator==(A a, B b) { return Ext::Equal(Ext(a), Ext(b)); }
template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator!=(A a, B b) {
  Ext x(a), y(b);
  // Unordered values are unequal.
  return !Ext::Equal(x, y);
}
template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator<(A a, B b) { return Ext::Less(Ext(a), Ext(b)); }
template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator<=(A a, B b) { return Ext::Less(Ext(a), Ext(b)) || Ext::Equal(Ext(a), Ext(b)); }
template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator>(A a, B b) { return Ext::Less(Ext(b), Ext(a)); }
template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator>=(A a, B b) { return Ext::Less(Ext(b), Ext(a)) || Ext::Equal(Ext(a), Ext(b)); }

inline Ext Abs(Ext a) { return a.Magnitude(); }
inline Ext Sqrt(Ext a) { return Ext::SquareRoot(a); }
inline Ext RoundToInteger(Ext a) { return Ext::RoundToInteger(a); }
inline bool ToWhole(Ext a, long long* whole) { return Ext::ToWhole(a, whole); }
inline Quad ToQuad(Ext a) { return a.ToQuad(); }
inline Ext ExtFromQuad(Quad q) { return Ext::FromQuad(q); }

}  // namespace starburst

// The operations on words, out of the class for its length.
#include "machine/hardware/numeric/soft_ext_words.h"
