/*
 * Builds Huffman codes in two steps: CodeLengths merges the two smallest counts until one tree is
 * left and takes each symbol's depth in it, and Codes numbers the symbols by those lengths.
 */
#include "output/huffman_codes.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace starburst {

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
      // A lone symbol has no parent, so its depth is 0, yet it still needs one bit.
      lengths[s] = std::max(depth, 1);
      longest = std::max(longest, lengths[s]);
    }
    if (longest <= limit) return lengths;
    for (auto& c : counts) {
      // Rounding up keeps a used symbol above 0. Once the counts are all 1 the tree is as flat as
      // it gets, so `limit` bits must be enough to tell the used symbols apart, or the loop would
      // not end.
      if (c > 0) c = (c + 1) / 2;
    }
  }
}

std::vector<std::uint32_t> Codes(const std::vector<int>& lengths) {
  // Lengths must be at most 15 to stay inside these tables.
  int count[16] = {};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t next[16] = {};
  std::uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    // Lengths 2, 1, 3, 3 give first codes 0, 10 and 110, so the symbols get 10, 0, 110 and 111,
    // before the reversal.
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

}  // namespace starburst
