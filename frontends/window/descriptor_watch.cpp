#include "frontends/window/descriptor_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace starburst {

DescriptorWatch::~DescriptorWatch() { Stop(); }

bool DescriptorWatch::Arm(Uint32 eventType, int fd, int wakeFd) {
  if (!thread_.joinable()) {
    if (pipe2(control_, O_CLOEXEC) != 0) return false;
    thread_ = std::thread([this] { Run(); });
  }
  if (armed_.load() && sent_.fd == fd && sent_.wakeFd == wakeFd && sent_.eventType == eventType) {
    return true;
  }
  sent_ = Request{eventType, fd, wakeFd, false};
  armed_.store(true);
  // Writes this small are atomic, so the watcher never sees half a request.
  return write(control_[1], &sent_, sizeof sent_) == ssize_t(sizeof sent_);
}

void DescriptorWatch::Stop() {
  if (!thread_.joinable()) return;
  Request stop{0, -1, -1, true};
  if (write(control_[1], &stop, sizeof stop) == ssize_t(sizeof stop)) thread_.join();
  else thread_.detach();  // cannot happen with a pipe of our own; never hang on the way out
  close(control_[0]);
  close(control_[1]);
  control_[0] = control_[1] = -1;
  armed_.store(false);
}

void DescriptorWatch::Run() {
  Request watching{0, -1, -1, false};
  bool active = false;
  for (;;) {
    pollfd fds[3] = {{control_[0], POLLIN, 0},
                     {active ? watching.fd : -1, POLLIN, 0},
                     {active ? watching.wakeFd : -1, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      Request r;
      if (read(control_[0], &r, sizeof r) != ssize_t(sizeof r) || r.stop) return;
      watching = r;
      active = true;
      continue;
    }
    // Readable, closed or invalid: in every case the waiter must look.
    if (fds[1].revents != 0 || fds[2].revents != 0) {
      // Disarmed before the event goes out, so that a waiter woken by it
      // that arms again at once is heard.
      active = false;
      armed_.store(false);
      SDL_Event event{};
      event.type = watching.eventType;
      SDL_PushEvent(&event);
    }
  }
}

}  // namespace starburst
