// Huffman codes for a deflate block: the lengths of the codes for counts of
// symbols, none longer than a limit, and the canonical codes of those
// lengths.
#pragma once

#include <cstdint>
#include <vector>

namespace starburst {

// Huffman code lengths for `counts`, none longer than `limit`. Symbols
// counted 0 get no code. Where a code would be too long, the counts are
// flattened and the code made again.
std::vector<int> CodeLengths(std::vector<std::uint32_t> counts, int limit);

// The canonical codes for `lengths`, bit-reversed, ready to put.
std::vector<std::uint32_t> Codes(const std::vector<int>& lengths);

}  // namespace starburst
