#include "output/row_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "output/huffman_codes.h"

namespace starburst {
namespace {

constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::size_t kLongestCopy = 258;
constexpr std::size_t kShortestCopy = 3;
constexpr int kEndOfBlock = 256;
// The order in which the code lengths' own code lengths are sent.
constexpr int kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The code of each copy length, and of each distance as zlib finds it: the
// first 256 distances one by one, the rest (whose codes span multiples of
// 128) by their 128s.
constexpr std::array<std::uint8_t, 259> kLengthCodeOf = [] {
  std::array<std::uint8_t, 259> codes{};
  for (int length = 3, l = 0; length <= 258; ++length) {
    while (l < 28 && kLengthBase[l + 1] <= length) ++l;
    codes[length] = static_cast<std::uint8_t>(l);
  }
  return codes;
}();
constexpr std::array<std::uint8_t, 512> kDistanceCodeOf = [] {
  std::array<std::uint8_t, 512> codes{};
  auto code = [](int distance) {
    int d = 29;
    while (kDistanceBase[d] > distance) --d;
    return static_cast<std::uint8_t>(d);
  };
  for (int i = 0; i < 256; ++i) codes[i] = code(i + 1);
  for (int i = 2; i < 256; ++i) codes[256 + i] = code((i << 7) + 1);
  return codes;
}();

// The token of a copy of each length: its symbol and the length's extra
// bits, as RowDeflate keeps them.
constexpr std::array<std::uint16_t, 259> kCopyTokenOf = [] {
  std::array<std::uint16_t, 259> tokens{};
  for (int length = 3; length <= 258; ++length) {
    const int code = kLengthCodeOf[length];
    tokens[length] = static_cast<std::uint16_t>((257 + code) | (length - kLengthBase[code]) << 9);
  }
  return tokens;
}();

// What a run of one byte and `rest` more makes after its first token: a copy
// of the byte before, or the byte once or twice again; how many tokens in all
// and how many of them are the byte. A run without a copy counts its copy at
// kNoSymbol, which no stream sends.
constexpr int kNoSymbol = 286;
struct RunTokens {
  std::uint16_t copy;  // 0: none
  std::uint16_t copySymbol;
  std::uint8_t tokens, literals;
};
constexpr std::array<RunTokens, 259> kRunTokensOf = [] {
  std::array<RunTokens, 259> runs{};
  for (int rest = 0; rest <= 258; ++rest) {
    const auto n = static_cast<std::uint8_t>(1 + rest);
    if (rest < 3) {
      runs[rest] = {0, kNoSymbol, n, n};
    } else {
      // The byte before is distance kind 1 (RowDeflate::kByteBefore).
      const auto copy = static_cast<std::uint16_t>(kCopyTokenOf[rest] | 1 << 14);
      runs[rest] = {copy, static_cast<std::uint16_t>(copy & 0x1FF), 2, 1};
    }
  }
  return runs;
}();

int DistanceCode(int distance) {
  const int d = distance - 1;
  return d < 256 ? kDistanceCodeOf[d] : kDistanceCodeOf[256 + (d >> 7)];
}

// Bits into room made beforehand at the end of a string. Each put stores
// eight bytes and keeps fewer than eight bits back, so it takes up to 56
// bits without a branch; eight bytes beyond the last whole byte stay free.
class Bits {
 public:
  Bits(std::string* out, std::size_t room) : out_(out), start_(out->size()) {
    out->resize(start_ + room + 8);
    at_ = reinterpret_cast<unsigned char*>(out->data()) + start_;
  }
  void Put(std::uint64_t bits, int count) {
    bits_ |= bits << count_;
    count_ += count;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at_, &bits_, 8);
    } else {
      for (int i = 0; i < 8; ++i) at_[i] = static_cast<unsigned char>(bits_ >> (8 * i));
    }
    at_ += count_ >> 3;
    bits_ >>= count_ & ~7;
    count_ &= 7;
  }
  // Ends on a whole byte and gives the string back its true length.
  void Flush() {
    if (count_ > 0) *at_++ = static_cast<unsigned char>(bits_);
    out_->resize(static_cast<std::size_t>(at_ - reinterpret_cast<unsigned char*>(out_->data())));
  }

 private:
  std::string* out_;
  std::size_t start_;
  unsigned char* at_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

// The bytes of `row` that start a run, as bits of `starts` (byte i in bit
// i % 64 of word i / 64): the first byte, and each that differs from the one
// before it.
void RunStarts(const std::uint8_t* row, std::size_t length, std::uint64_t* starts) {
  std::fill_n(starts, (length + 63) / 64, 0);
  std::size_t i = 1;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: a byte of their difference from the bytes one
    // before is not zero, and its top bit gathers into the byte of flags.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu, kHigh = 0x8080808080808080u;
    for (; i + 8 <= length; i += 8) {
      std::uint64_t word, before;
      std::memcpy(&word, row + i, 8);
      std::memcpy(&before, row + i - 1, 8);
      const std::uint64_t differ = word ^ before;
      const std::uint64_t nonzero = (((differ & kLow7) + kLow7) | differ) & kHigh;
      const std::uint64_t flags = (nonzero * 0x0002040810204081u) >> 56;
      starts[i / 64] |= flags << (i % 64);
      if (i % 64 > 56) starts[i / 64 + 1] |= flags >> (64 - i % 64);
    }
  }
  for (; i < length; ++i) {
    if (row[i] != row[i - 1]) starts[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  starts[0] |= 1;
}

}  // namespace

void RowDeflate::Start(std::size_t length) {
  length_ = length;
  used_ = 0;
  // Enough for a page of runs a few bytes long, so that it rarely grows.
  if (tokens_.size() < 16384) tokens_.resize(16384);
  starts_.resize((length + 63) / 64);
  std::fill(std::begin(symbolCounts_), std::end(symbolCounts_), 0);
  std::fill(std::begin(distanceCounts_), std::end(distanceCounts_), 0);
  adler_ = 1;
  anyRow_ = false;
}

inline void RowDeflate::Add(Token token) {
  tokens_[used_++] = token;
  ++symbolCounts_[token & 0x1FF];
  ++distanceCounts_[token >> 14];
}

void RowDeflate::Copy(std::size_t length, Distance distance) {
  // Lengths beyond one copy are split so that no piece is too short.
  while (length > 0) {
    std::size_t piece = length;
    if (piece > kLongestCopy) {
      piece = length - kLongestCopy < kShortestCopy ? length - kShortestCopy : kLongestCopy;
    }
    length -= piece;
    Add(static_cast<Token>(kCopyTokenOf[piece] | distance << 14));
  }
}

void RowDeflate::MakeRoom() {
  // A row makes at most one token a byte.
  if (tokens_.size() < used_ + length_ + 4) tokens_.resize(2 * (used_ + length_ + 4));
}

void RowDeflate::Row(const std::uint8_t* bytes) {
  // An empty row has no runs: only its place among the rows.
  if (length_ > 0) Runs(bytes);
  if (length_ < kShortestCopy) shortRow_.assign(reinterpret_cast<const char*>(bytes), length_);
  rowAdler_ = static_cast<std::uint32_t>(adler32(1, bytes, static_cast<uInt>(length_)));
  adler_ = static_cast<std::uint32_t>(
      adler32_combine(adler_, rowAdler_, static_cast<z_off_t>(length_)));
  anyRow_ = true;
}

void RowDeflate::Runs(const std::uint8_t* bytes) {
  MakeRoom();
  RunStarts(bytes, length_, starts_.data());
  // Each run ends where the next starts. A run is its byte, then a copy of
  // the byte before for the rest, unless the rest is too short to copy. The
  // tokens and counts are kept in locals for the loop.
  Token* out = tokens_.data() + used_;
  std::uint32_t* counts = symbolCounts_;
  std::uint32_t byteCopies = 0;
  static_assert(kByteBefore == 1, "the runs' copies are of the byte before");
  auto run = [&](std::uint8_t byte, std::size_t length) {
    const std::size_t rest = length - 1;
    if (rest > kLongestCopy) {
      *out++ = byte;
      ++counts[byte];
      used_ = static_cast<std::size_t>(out - tokens_.data());
      distanceCounts_[kByteBefore] += byteCopies;
      byteCopies = 0;
      Copy(rest, kByteBefore);
      out = tokens_.data() + used_;
      return;
    }
    // Without a branch on the length, which the pages leave to chance: the
    // byte, then either the copy or the byte once or twice more.
    const RunTokens& r = kRunTokensOf[rest];
    out[0] = byte;
    out[1] = r.copy != 0 ? r.copy : byte;
    out[2] = byte;
    out += r.tokens;
    counts[byte] += r.literals;
    ++counts[r.copySymbol];
    byteCopies += r.copy != 0;
  };
  std::size_t start = 0;
  for (std::size_t w = 0; w < starts_.size(); ++w) {
    std::uint64_t word = w == 0 ? starts_[0] & ~std::uint64_t{1} : starts_[w];
    for (; word != 0; word &= word - 1) {
      const std::size_t next = w * 64 + static_cast<std::size_t>(std::countr_zero(word));
      run(bytes[start], next - start);
      start = next;
    }
  }
  run(bytes[start], length_ - start);
  used_ = static_cast<std::size_t>(out - tokens_.data());
  distanceCounts_[kByteBefore] += byteCopies;
}

void RowDeflate::Repeat() {
  if (!anyRow_) return;
  MakeRoom();
  if (length_ < kShortestCopy) {
    for (char c : shortRow_) Add(static_cast<unsigned char>(c));
  } else {
    Copy(length_, kRowBefore);
  }
  adler_ = static_cast<std::uint32_t>(
      adler32_combine(adler_, rowAdler_, static_cast<z_off_t>(length_)));
}

void RowDeflate::Finish(std::string* out) {
  // The codes, made for what this stream holds.
  std::vector<std::uint32_t> litCounts(symbolCounts_, symbolCounts_ + kNoSymbol);
  std::vector<std::uint32_t> distCounts(30, 0);
  const int byteBefore = DistanceCode(1);
  const int rowBefore = length_ >= kShortestCopy ? DistanceCode(static_cast<int>(length_)) : 0;
  distCounts[byteBefore] += distanceCounts_[kByteBefore];
  distCounts[rowBefore] += distanceCounts_[kRowBefore];
  litCounts[kEndOfBlock] = 1;
  // Decoders want at least two distance codes.
  for (int d = 0; d < 2; ++d) distCounts[d] = std::max<std::uint32_t>(distCounts[d], 1);
  const std::vector<int> litLengths = CodeLengths(litCounts, 15);
  const std::vector<int> distLengths = CodeLengths(distCounts, 15);
  const std::vector<std::uint32_t> litCodes = Codes(litLengths), distCodes = Codes(distLengths);

  // The code lengths, run-length coded: 16 repeats the last length 3 to 6
  // times, 17 and 18 give 3 to 10 and 11 to 138 zeros.
  int lits = 286, dists = 30;
  while (lits > 257 && litLengths[lits - 1] == 0) --lits;
  while (dists > 1 && distLengths[dists - 1] == 0) --dists;
  std::vector<int> all(litLengths.begin(), litLengths.begin() + lits);
  all.insert(all.end(), distLengths.begin(), distLengths.begin() + dists);
  struct LengthToken {
    int symbol, extra, extraBits;
  };
  std::vector<LengthToken> lengthTokens;
  for (std::size_t i = 0; i < all.size();) {
    std::size_t run = 1;
    while (i + run < all.size() && all[i + run] == all[i]) ++run;
    std::size_t left = run;
    if (all[i] == 0) {
      while (left >= 11) {
        const std::size_t n = std::min<std::size_t>(left, 138);
        lengthTokens.push_back({18, static_cast<int>(n - 11), 7});
        left -= n;
      }
      if (left >= 3) {
        lengthTokens.push_back({17, static_cast<int>(left - 3), 3});
        left = 0;
      }
    } else {
      lengthTokens.push_back({all[i], 0, 0});
      --left;
      while (left >= 3) {
        const std::size_t n = std::min<std::size_t>(left, 6);
        lengthTokens.push_back({16, static_cast<int>(n - 3), 2});
        left -= n;
      }
    }
    for (; left > 0; --left) lengthTokens.push_back({all[i], 0, 0});
    i += run;
  }
  std::vector<std::uint32_t> lengthCounts(19, 0);
  for (const LengthToken& t : lengthTokens) ++lengthCounts[t.symbol];
  const std::vector<int> lengthLengths = CodeLengths(lengthCounts, 7);
  const std::vector<std::uint32_t> lengthCodes = Codes(lengthLengths);
  int sent = 19;
  while (sent > 4 && lengthLengths[kLengthOrder[sent - 1]] == 0) --sent;

  *out += '\x78';  // deflate, a 32 KB window
  *out += '\x01';
  // A token takes at most 48 bits: a length of 15 and its 5 extra, a
  // distance of 15 and its 13; a code length at most 7 and 7 extra.
  const std::size_t room = 16 + (used_ * 48 + lengthTokens.size() * 14) / 8;
  Bits bits(out, room);
  bits.Put(1, 1);  // the last block
  bits.Put(2, 2);  // codes of its own
  bits.Put(static_cast<std::uint32_t>(lits - 257), 5);
  bits.Put(static_cast<std::uint32_t>(dists - 1), 5);
  bits.Put(static_cast<std::uint32_t>(sent - 4), 4);
  for (int i = 0; i < sent; ++i) bits.Put(static_cast<std::uint32_t>(lengthLengths[kLengthOrder[i]]), 3);
  for (const LengthToken& t : lengthTokens) {
    bits.Put(lengthCodes[t.symbol], lengthLengths[t.symbol]);
    if (t.extraBits > 0) bits.Put(static_cast<std::uint32_t>(t.extra), t.extraBits);
  }
  // Each symbol with its extra bits, and each distance whole: the
  // distances are only ever the byte before and the row before.
  std::uint32_t symbolBits[286], extraShift[286], symbolCount[286];
  for (int sym = 0; sym < 286; ++sym) {
    symbolBits[sym] = litCodes[sym];
    extraShift[sym] = static_cast<std::uint32_t>(litLengths[sym]);
    symbolCount[sym] = extraShift[sym] + (sym > kEndOfBlock ? kLengthExtra[sym - 257] : 0);
  }
  std::uint64_t distanceBits[3] = {0, 0, 0};
  int distanceCount[3] = {0, 0, 0};
  auto distance = [&](Distance kind, int code, int value) {
    distanceBits[kind] = distCodes[code] |
                         static_cast<std::uint64_t>(value - kDistanceBase[code]) << distLengths[code];
    distanceCount[kind] = distLengths[code] + kDistanceExtra[code];
  };
  distance(kByteBefore, byteBefore, 1);
  if (length_ >= kShortestCopy) distance(kRowBefore, rowBefore, static_cast<int>(length_));
  for (std::size_t i = 0; i < used_; ++i) {
    const Token t = tokens_[i];
    const int sym = t & 0x1FF, kind = t >> 14;
    const std::uint64_t head =
        symbolBits[sym] | static_cast<std::uint64_t>(t >> 9 & 0x1F) << extraShift[sym];
    const int headCount = static_cast<int>(symbolCount[sym]);
    bits.Put(head | distanceBits[kind] << headCount, headCount + distanceCount[kind]);
  }
  bits.Put(litCodes[kEndOfBlock], litLengths[kEndOfBlock]);
  bits.Flush();
  for (int shift = 24; shift >= 0; shift -= 8) *out += static_cast<char>(adler_ >> shift);
}

}  // namespace starburst
