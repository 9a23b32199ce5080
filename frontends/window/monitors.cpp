#include "frontends/window/monitors.h"

#include <algorithm>

namespace starburst {

std::vector<SDL_Rect> MonitorParts(const SDL_Rect& window, bool root,
                                   const std::vector<SDL_Rect>& monitors) {
  std::vector<SDL_Rect> parts;
  for (const SDL_Rect& monitor : monitors) {
    SDL_Rect within{};
    if (SDL_IntersectRect(&window, &monitor, &within) != SDL_TRUE) continue;
    if (!root && !SDL_RectEquals(&within, &monitor)) continue;
    parts.push_back({within.x - window.x, within.y - window.y, within.w, within.h});
  }
  // A mirrored monitor shows part of another's picture: the larger wins.
  std::stable_sort(parts.begin(), parts.end(), [](const SDL_Rect& a, const SDL_Rect& b) {
    return long(a.w) * a.h > long(b.w) * b.h;
  });
  std::vector<SDL_Rect> kept;
  for (const SDL_Rect& part : parts) {
    const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const SDL_Rect& k) {
      return SDL_HasIntersection(&k, &part) == SDL_TRUE;
    });
    if (!overlaps) kept.push_back(part);
  }
  if (kept.size() < 2) return {};
  // Top to bottom, left to right, whatever order the server lists them in.
  std::sort(kept.begin(), kept.end(), [](const SDL_Rect& a, const SDL_Rect& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return kept;
}

}  // namespace starburst
