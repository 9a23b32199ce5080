#include "posix/huge_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace starburst {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* AllocateHuge(std::size_t bytes) {
  const std::size_t size = Rounded(bytes);
  // Room to start on a 2 MB boundary; what lies outside it goes back.
  void* p = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(p, aligned - start);
  const std::uintptr_t end = aligned + size;
  if (start + size + kHugePage > end) {
    munmap(reinterpret_cast<void*>(end), start + size + kHugePage - end);
  }
  // Only a hint: a system without transparent huge pages keeps small ones.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeHuge(void* p, std::size_t bytes) { munmap(p, Rounded(bytes)); }

}  // namespace starburst
