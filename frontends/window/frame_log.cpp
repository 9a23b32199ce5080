/*
 * Opens the pace log named by the environment and writes one timestamped line to it for each call.
 * A null log may go straight into LogFrame, which then does nothing, so callers need no test of
 * their own.
 */
#include "frontends/window/frame_log.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "output/output_path.h"

namespace starburst {

std::FILE* OpenFrameLog() {
  const char* path = std::getenv("STARBURST_FRAME_LOG");
  if (path == nullptr || *path == '\0') return nullptr;
  // Checked as every output is: no planted link is followed, no pipe waited on.
  std::string why;
  const int fd = OpenOutputInPlace(path, &why);
  // fdopen owns the descriptor only if it succeeds; otherwise it must be closed below.
  std::FILE* log = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (log == nullptr) {
    if (fd >= 0) close(fd);
    std::fprintf(stderr, "starburst: cannot write the frame log: %s\n", why.c_str());
    return nullptr;
  }
  std::setvbuf(log, nullptr, _IOLBF, 0);
  return log;
}

void LogFrame(std::FILE* log, const char* what, std::uint64_t presents) {
  if (log == nullptr) return;
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  // The nanoseconds are padded to nine digits: 5 s and 42 ns print as 5.000000042.
  std::fprintf(log, "%s %lld.%09ld %llu\n", what, static_cast<long long>(t.tv_sec), t.tv_nsec,
               static_cast<unsigned long long>(presents));
}

}  // namespace starburst
