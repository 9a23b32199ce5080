#include "output/row_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <queue>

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

int LengthCode(int length) { return kLengthCodeOf[length]; }

int DistanceCode(int distance) {
  const int d = distance - 1;
  return d < 256 ? kDistanceCodeOf[d] : kDistanceCodeOf[256 + (d >> 7)];
}

// Bits into room made beforehand at the end of a string: whole words at a
// time, eight bytes beyond the last whole byte kept free.
class Bits {
 public:
  Bits(std::string* out, std::size_t room) : out_(out), start_(out->size()) {
    out->resize(start_ + room + 8);
    at_ = reinterpret_cast<unsigned char*>(out->data()) + start_;
  }
  void Put(std::uint32_t bits, int count) {
    bits_ |= static_cast<std::uint64_t>(bits) << count_;
    count_ += count;
    if (count_ >= 32) {
      for (int i = 0; i < 4; ++i) at_[i] = static_cast<unsigned char>(bits_ >> (8 * i));
      at_ += 4;
      bits_ >>= 32;
      count_ -= 32;
    }
  }
  // Ends on a whole byte and gives the string back its true length.
  void Flush() {
    for (; count_ > 0; count_ -= 8, bits_ >>= 8) *at_++ = static_cast<unsigned char>(bits_);
    out_->resize(static_cast<std::size_t>(at_ - reinterpret_cast<unsigned char*>(out_->data())));
  }

 private:
  std::string* out_;
  std::size_t start_;
  unsigned char* at_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

// Huffman code lengths for `counts`, none longer than `limit`. Symbols
// counted 0 get no code. Where a code would be too long, the counts are
// flattened and the code made again.
std::vector<int> CodeLengths(std::vector<std::uint32_t> counts, int limit) {
  const int n = static_cast<int>(counts.size());
  std::vector<int> lengths(n, 0);
  for (;;) {
    std::vector<int> parent(2 * n, -1);
    using Node = std::pair<std::uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
    for (int s = 0; s < n; ++s) {
      if (counts[s] > 0) heap.push({counts[s], s});
    }
    int next = n;
    while (heap.size() > 1) {
      const Node a = heap.top();
      heap.pop();
      const Node b = heap.top();
      heap.pop();
      parent[a.second] = parent[b.second] = next;
      heap.push({a.first + b.first, next++});
    }
    int longest = 0;
    for (int s = 0; s < n; ++s) {
      if (counts[s] == 0) {
        lengths[s] = 0;
        continue;
      }
      int depth = 0;
      for (int p = parent[s]; p >= 0; p = parent[p]) ++depth;
      lengths[s] = std::max(depth, 1);
      longest = std::max(longest, lengths[s]);
    }
    if (longest <= limit) return lengths;
    for (auto& c : counts) {
      if (c > 0) c = (c + 1) / 2;
    }
  }
}

// The canonical codes for `lengths`, bit-reversed, ready to put.
std::vector<std::uint32_t> Codes(const std::vector<int>& lengths) {
  int count[16] = {};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t next[16] = {};
  std::uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const int l = lengths[s];
    if (l == 0) continue;
    std::uint32_t c = next[l]++, r = 0;
    for (int i = 0; i < l; ++i, c >>= 1) r = r << 1 | (c & 1);
    codes[s] = r;
  }
  return codes;
}

}  // namespace

void RowDeflate::Start(std::size_t length) {
  length_ = length;
  tokens_.clear();
  // Enough for a page of runs a few bytes long, so that it rarely grows.
  tokens_.reserve(16384);
  adler_ = 1;
  anyRow_ = false;
}

void RowDeflate::Copy(std::size_t length, std::size_t distance) {
  // Lengths beyond one copy are split so that no piece is too short.
  while (length > 0) {
    std::size_t piece = length;
    if (piece > kLongestCopy) {
      piece = length - kLongestCopy < kShortestCopy ? length - kShortestCopy : kLongestCopy;
    }
    length -= piece;
    tokens_.push_back({static_cast<std::uint16_t>(piece), static_cast<std::uint16_t>(distance)});
  }
}

void RowDeflate::Row(const std::uint8_t* bytes) {
  for (std::size_t i = 0; i < length_;) {
    // The run's end, eight bytes at a time: the first byte that differs is
    // the lowest of their difference in memory order.
    std::size_t run = 1;
    bool ended = false;
    const std::uint64_t same = bytes[i] * 0x0101010101010101u;
    for (std::uint64_t word; !ended && i + run + 8 <= length_;) {
      std::memcpy(&word, bytes + i + run, 8);
      const std::uint64_t differ = word ^ same;
      if (differ == 0) {
        run += 8;
        continue;
      }
      run += static_cast<std::size_t>(std::endian::native == std::endian::little
                                          ? std::countr_zero(differ)
                                          : std::countl_zero(differ)) / 8;
      ended = true;
    }
    while (!ended && i + run < length_ && bytes[i + run] == bytes[i]) ++run;
    tokens_.push_back({bytes[i], 0});
    if (run - 1 >= kShortestCopy) {
      Copy(run - 1, 1);
    } else {
      for (std::size_t k = 1; k < run; ++k) tokens_.push_back({bytes[i], 0});
    }
    i += run;
  }
  if (length_ < kShortestCopy) shortRow_.assign(reinterpret_cast<const char*>(bytes), length_);
  rowAdler_ = static_cast<std::uint32_t>(adler32(1, bytes, static_cast<uInt>(length_)));
  adler_ = static_cast<std::uint32_t>(
      adler32_combine(adler_, rowAdler_, static_cast<z_off_t>(length_)));
  anyRow_ = true;
}

void RowDeflate::Repeat() {
  if (!anyRow_) return;
  if (length_ < kShortestCopy) {
    for (char c : shortRow_) tokens_.push_back({static_cast<unsigned char>(c), 0});
  } else {
    Copy(length_, length_);
  }
  adler_ = static_cast<std::uint32_t>(
      adler32_combine(adler_, rowAdler_, static_cast<z_off_t>(length_)));
}

void RowDeflate::Finish(std::string* out) {
  // The codes, made for what this stream holds.
  std::vector<std::uint32_t> litCounts(286, 0), distCounts(30, 0);
  for (const Token& t : tokens_) {
    if (t.distance == 0) {
      ++litCounts[t.value];
    } else {
      ++litCounts[257 + LengthCode(t.value)];
      ++distCounts[DistanceCode(t.distance)];
    }
  }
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
  // Each symbol takes at most 15 bits, its extra bits 13, its distance 15
  // and their extra bits 13; the code lengths' codes at most 7 and 7 extra.
  const std::size_t room = 16 + (tokens_.size() * 56 + lengthTokens.size() * 14) / 8;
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
  for (const Token& t : tokens_) {
    if (t.distance == 0) {
      bits.Put(litCodes[t.value], litLengths[t.value]);
      continue;
    }
    const int l = LengthCode(t.value), d = DistanceCode(t.distance);
    bits.Put(litCodes[257 + l], litLengths[257 + l]);
    if (kLengthExtra[l] > 0) bits.Put(static_cast<std::uint32_t>(t.value - kLengthBase[l]), kLengthExtra[l]);
    bits.Put(distCodes[d], distLengths[d]);
    if (kDistanceExtra[d] > 0) {
      bits.Put(static_cast<std::uint32_t>(t.distance - kDistanceBase[d]), kDistanceExtra[d]);
    }
  }
  bits.Put(litCodes[kEndOfBlock], litLengths[kEndOfBlock]);
  bits.Flush();
  for (int shift = 24; shift >= 0; shift -= 8) *out += static_cast<char>(adler_ >> shift);
}

}  // namespace starburst
