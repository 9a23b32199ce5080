// Memory for one large object on huge pages where the system offers them. A
// fresh 4 KB page costs a fault when first touched (about 2 us each here, so
// 0.3 ms for the machine's eight pages of pixels); one 2 MB page is a single
// fault, and far fewer misses of the address cache afterwards. Where huge
// pages are refused the same memory is plain pages, and where the mapping
// cannot be had (a tight limit on the address space) the object is made as
// any other.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace starburst {

// `bytes` of zeroed memory, 2 MB aligned; null when it cannot be mapped.
void* AllocateHuge(std::size_t bytes);
void FreeHuge(void* p, std::size_t bytes);

template <typename T>
struct HugeDelete {
  bool huge = false;
  void operator()(T* p) const {
    if (huge) {
      p->~T();
      FreeHuge(p, sizeof(T));
    } else {
      delete p;
    }
  }
};
template <typename T>
using HugePtr = std::unique_ptr<T, HugeDelete<T>>;

template <typename T, typename... Args>
HugePtr<T> MakeHuge(Args&&... args) {
  void* memory = AllocateHuge(sizeof(T));
  if (memory == nullptr) return HugePtr<T>(new T(std::forward<Args>(args)...));
  try {
    return HugePtr<T>(new (memory) T(std::forward<Args>(args)...), HugeDelete<T>{true});
  } catch (...) {
    FreeHuge(memory, sizeof(T));
    throw;
  }
}

}  // namespace starburst
