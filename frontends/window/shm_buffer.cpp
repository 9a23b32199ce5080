/*
 * Makes and frees a Wayland frame buffer whose pixels the program writes through a shared mapping
 * of an in-memory file that the compositor reads too.
 */
#include "frontends/window/shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace starburst {

bool MakeShmBuffer(wl_shm* shm, int width, int height, ShmBuffer& b) {
  // Four bytes a pixel, rows unpadded: 640 by 480 takes 1228800 bytes at a stride of 2560.
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
  const int fd = memfd_create("starburst-frame", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* memory = ftruncate(fd, off_t(bytes)) == 0
                     ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
  if (memory == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(bytes));
  // The request holds its own duplicate of the descriptor, and the mapping outlasts it.
  close(fd);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive without this handle.
  wl_shm_pool_destroy(pool);
  if (buffer == nullptr) {
    munmap(memory, bytes);
    return false;
  }
  // Written only on success; a failed call leaves b untouched.
  b.buffer = buffer;
  b.memory = memory;
  b.bytes = bytes;
  b.width = width;
  b.height = height;
  b.busy = false;
  return true;
}

void DestroyShmBuffer(ShmBuffer& b) {
  if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
  if (b.memory != nullptr) munmap(b.memory, b.bytes);
  b = ShmBuffer{};
}

}  // namespace starburst
