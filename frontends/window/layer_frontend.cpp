/*
 * Shows the machine's picture on layer shell surfaces over its own Wayland connection, one
 * LayerScreen for each output, either as a screensaver that ends at a touch or as a background
 * that takes no input. Show only stores a pending frame; Sync waits until it is due, Present swaps
 * it into the frame the screens share through place_, and Sync then waits for the poll's own time.
 * Once open, events are read in WaitUntil, and Dispatched follows each dispatch there to turn a
 * lost display or a touch into ProgramEnd.
 */
#include "frontends/window/layer_frontend.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "frontends/window/frame_log.h"
#include "frontends/window/window.h"

namespace starburst {
namespace {

LayerFrontEnd& Of(void* data) { return *static_cast<LayerFrontEnd*>(data); }

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  Of(data).Global(registry, name, interface, version);
}

void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) { Of(data).GlobalGone(name); }

const wl_registry_listener kRegistry{OnGlobal, OnGlobalRemove};

// The outputs' events go to their screens, through the front end, which
// knows the screen of each output.
LayerScreen* ScreenFor(void* data, wl_output* output) { return Of(data).ScreenOf(output); }

void OnGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t) {}
void OnMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
// The done event closes a batch of an output's properties, so the scale and name sent with it are
// already stored when the screen is considered for a surface.
void OnOutputDone(void* data, wl_output* output) {
  if (LayerScreen* screen = ScreenFor(data, output)) {
    screen->Described();
    Of(data).OutputDescribed(*screen);
  }
}
void OnScale(void* data, wl_output* output, std::int32_t scale) {
  if (LayerScreen* screen = ScreenFor(data, output)) screen->Scaled(scale);
}
void OnOutputName(void* data, wl_output* output, const char* name) {
  if (LayerScreen* screen = ScreenFor(data, output)) screen->Named(name);
}
void OnOutputDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutput{OnGeometry, OnMode,         OnOutputDone,
                                 OnScale,    OnOutputName,   OnOutputDescription};

// Where wl_output is older than its fourth version, xdg-output names it.
void OnLogicalPosition(void*, layer::NamedOutput*, std::int32_t, std::int32_t) {}
void OnLogicalSize(void*, layer::NamedOutput*, std::int32_t, std::int32_t) {}
void OnNamingDone(void*, layer::NamedOutput*) {}
// Here the data is the screen itself, not the front end, as NameByXdgOutput registers it.
void OnNamingName(void* data, layer::NamedOutput*, const char* name) {
  static_cast<LayerScreen*>(data)->Named(name);
}
void OnNamingDescription(void*, layer::NamedOutput*, const char*) {}

const layer::NamedOutputListener kNaming{OnLogicalPosition, OnLogicalSize, OnNamingDone,
                                         OnNamingName, OnNamingDescription};

// Binds the lower of the offered and the highest known version: an offer of 6 with a highest of 4
// binds 4. Asking for more than is offered is a protocol error, and binding more than is known
// could bring events that the listeners have no handler for.
template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface,
        std::uint32_t offered, std::uint32_t highest) {
  return static_cast<T*>(
      wl_registry_bind(registry, name, &interface, std::min(offered, highest)));
}

}  // namespace

LayerFrontEnd::LayerFrontEnd(bool saver, std::vector<std::string> outputs)
    : saver_(saver), outputs_(std::move(outputs)) {
  place_.layer = saver ? layer::Layer::kOverlay : layer::Layer::kBackground;
  place_.keyboard = saver;
  // The screens reach the frame through this pointer, so shown_ must stay where it is; Present
  // swaps its contents only.
  place_.shown = &shown_;
  shown_.colours.fill(0xFF000000u);  // black until the first frame
  frameLog_ = OpenFrameLog();
}

LayerFrontEnd::~LayerFrontEnd() {
  Close();
  if (frameLog_ != nullptr) std::fclose(frameLog_);
}

// An existing connection is kept, so Open may follow an earlier successful call.
bool LayerFrontEnd::Connect(std::string* error) {
  if (display_ != nullptr) return true;
  display_ = wl_display_connect(nullptr);
  if (display_ != nullptr) return true;
  // Saved at once, before the calls below can change errno.
  const int failure = errno;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (error != nullptr) {
    *error = std::string("cannot reach the Wayland display") +
             (name != nullptr && *name != '\0' ? std::string(" at WAYLAND_DISPLAY=") + name : "") +
             ": " + std::strerror(failure);
  }
  return false;
}

// The null tests bind each shared global once and pass over a second offer. Outputs and seats may
// be many, and may also come while the run is under way.
void LayerFrontEnd::Global(wl_registry* registry, std::uint32_t name, const char* interface,
                           std::uint32_t version) {
  const std::string_view what(interface);
  if (what == wl_compositor_interface.name && place_.compositor == nullptr) {
    place_.compositor = Bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4);
  } else if (what == wl_shm_interface.name && place_.shm == nullptr) {
    place_.shm = Bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
  } else if (what == layer::kShellName && place_.shell == nullptr) {
    place_.shell =
        Bind<layer::Shell>(registry, name, starburst_layer_shell_interface, version, 4);
  } else if (what == layer::kOutputManagerName && outputNames_ == nullptr) {
    outputNames_ = Bind<layer::OutputManager>(registry, name, starburst_output_manager_interface,
                                              version, 3);
    // Outputs announced before the manager are named now, later ones as they arrive, so the order
    // of the globals does not matter.
    for (auto& s : screens_) NameByXdgOutput(*s);
  } else if (what == wl_output_interface.name) {
    auto* output = Bind<wl_output>(registry, name, wl_output_interface, version, 4);
    auto& screen = screens_.emplace_back(std::make_unique<LayerScreen>(place_, name, output));
    wl_output_add_listener(output, &kOutput, this);
    NameByXdgOutput(*screen);
  } else if (what == wl_seat_interface.name && saver_) {
    // Without a bound seat the background gets no input events, so no touch can end it.
    input_.Add(name, Bind<wl_seat>(registry, name, wl_seat_interface, version, 5));
  }
}

void LayerFrontEnd::GlobalGone(std::uint32_t name) {
  // An output that goes takes its picture with it.
  std::erase_if(screens_, [name](const std::unique_ptr<LayerScreen>& s) {
    return s->Global() == name;
  });
  // The event gives a number but not the kind of global, so both the screens and the input are
  // asked to drop it.
  input_.Remove(name);
}

void LayerFrontEnd::NameByXdgOutput(LayerScreen& screen) {
  // Nothing to ask while the manager is absent, when the name was already asked for, or when the
  // output is new enough to send its own.
  if (outputNames_ == nullptr || screen.Naming() != nullptr ||
      wl_proxy_get_version(reinterpret_cast<wl_proxy*>(screen.Output())) >= 4) {
    return;
  }
  layer::NamedOutput* naming = layer::GetNamedOutput(outputNames_, screen.Output());
  // The screen's address can serve as listener data because screens_ holds pointers: growth of the
  // vector does not move the screen.
  layer::AddListener(naming, &kNaming, &screen);
  screen.KeepNaming(naming);
}

LayerScreen* LayerFrontEnd::ScreenOf(wl_output* output) {
  for (auto& s : screens_) {
    if (s->Output() == output) return s.get();
  }
  return nullptr;
}

bool LayerFrontEnd::Wanted(const LayerScreen& screen) const {
  // With no names given, each output is wanted.
  return outputs_.empty() ||
         std::find(outputs_.begin(), outputs_.end(), screen.Name()) != outputs_.end();
}

void LayerFrontEnd::OutputDescribed(LayerScreen& screen) {
  // Outputs are given their surfaces once the shell is known to be there.
  if (open_ && !screen.Mapped() && Wanted(screen)) screen.Map();
}

// A display that cannot be reached or used raises DisplayUnavailable; one that merely lacks the
// layer shell ends the program with status 1. A second call while open does nothing.
void LayerFrontEnd::Open() {
  if (open_) return;
  std::string why;
  if (!Connect(&why)) throw DisplayUnavailable(why);
  registry_ = wl_display_get_registry(display_);
  // Attached before the first round trip, which delivers the globals; what the binds made there
  // bring back needs the second.
  wl_registry_add_listener(registry_, &kRegistry, this);
  // The globals, then what each output says about itself.
  if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
    throw DisplayUnavailable("the Wayland display failed at once");
  }
  if (place_.shell == nullptr) {
    std::fputs(kNoLayerShellLine, stderr);
    Close();
    throw ProgramEnd{1};
  }
  if (place_.compositor == nullptr || place_.shm == nullptr) {
    Close();
    throw DisplayUnavailable("the Wayland display offers no surfaces in shared memory");
  }
  for (const std::string& name : outputs_) {
    const bool there = std::any_of(screens_.begin(), screens_.end(),
                                   [&](const auto& s) { return s->Name() == name; });
    // It may still come, as an output plugged in later does.
    if (!there) std::fprintf(stderr, "starburst: no output is named %s yet\n", name.c_str());
  }
  // Set only after the checks, so outputs described during the round trips were not mapped then;
  // the loop makes up for them, and OutputDescribed maps those that come later.
  open_ = true;
  for (auto& s : screens_) {
    if (s->Known() && Wanted(*s)) s->Map();
  }
  if (frameLog_ != nullptr) std::fprintf(frameLog_, "# renderer layer shell (shared memory)\n");
  wl_display_flush(display_);
}

// A second call before Present replaces the pending frame, so only the latest is shown.
void LayerFrontEnd::Show(const ScreenView& screen) {
  for (std::size_t i = 0; i < 16; ++i) {
    const Rgb& c = screen.palette[i];
    // Packs an opaque pixel as 0xAARRGGBB: red 1, green 2, blue 3 become 0xFF010203.
    pending_.colours[i] = 0xFF000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
  }
  std::memcpy(pending_.page.data(), screen.Pixels().Data(), kPixelsPerPage);
  hasPending_ = true;
  pendingAt_ = screen.at;
}

void LayerFrontEnd::Present() {
  hasPending_ = false;
  std::swap(shown_, pending_);
  ++presents_;
  ++place_.shownSerial;
  // Each output draws now if its compositor awaits a frame, else when it
  // asks for one.
  for (auto& s : screens_) s->Offer();
  // Logs the draws just made, with presents_ already counting this frame.
  Dispatched();
}

void LayerFrontEnd::Sync(const Poll& poll, KeyBuffer&) {
  if (!open_) return;
  const int wakeFd = WakeFd();
  if (hasPending_) {
    // A wake-up before the deadline returns with the frame still pending, and the next Sync takes
    // it up again.
    if (WaitUntil(pacer_.Deadline(pendingAt_), -1, wakeFd) != WaitResult::kTimeout) return;
    Present();
  }
  WaitUntil(pacer_.Deadline(poll.now), -1, wakeFd);
}

void LayerFrontEnd::AwaitReadable(int fd) {
  if (!open_) {
    WaitReadable(fd, WakeFd());
    return;
  }
  // No deadline, but Wayland events are still served, so the outputs can go on drawing during a
  // long wait for input.
  WaitUntil(Clock::time_point::max(), fd, WakeFd());
}

void LayerFrontEnd::Dispatched() {
  if (display_ != nullptr && wl_display_get_error(display_) != 0 && !lost_) {
    // Remembered so that the loss is reported and thrown once, not again by a later call.
    lost_ = true;
    std::fputs(kDisplayLostLine, stderr);
    throw ProgramEnd{1};
  }
  // Several outputs may have drawn since the last look; they share one line, which carries the
  // number of frames presented, not of draws.
  if (place_.draws != loggedDraws_) {
    loggedDraws_ = place_.draws;
    LogFrame(frameLog_, "frame", presents_);
  }
  // The screensaver ends at the first touch, as its host would end it.
  if (input_.Touched()) throw ProgramEnd{0};
}

// Serves Wayland events until `fd` or `wakeFd` is ready or the deadline passes, and returns which
// it was.
WaitResult LayerFrontEnd::WaitUntil(Clock::time_point deadline, int fd, int wakeFd) {
  for (;;) {
    // The events read already, then a wait for more, as libwayland wants
    // of a reader: prepare, flush, poll, then read or cancel.
    wl_display_dispatch_pending(display_);
    // May throw, so it runs before the read is prepared: from there on, each way out must read or
    // cancel.
    Dispatched();
    if (wl_display_prepare_read(display_) != 0) continue;  // more were queued meanwhile
    // EAGAIN means the socket is full and requests remain, so the poll below also waits for room
    // to write and the next round flushes again.
    const bool flushed = wl_display_flush(display_) >= 0 || errno != EAGAIN;
    const Clock::time_point now = Clock::now();
    // Looked at even when the deadline has passed, so a ready descriptor wins over the timeout.
    const WaitResult ready = WaitReadable(fd, wakeFd, 0);
    if (ready != WaitResult::kTimeout || now >= deadline) {
      wl_display_cancel_read(display_);
      return ready;
    }
    // Rounded up: 0.4 ms left waits 1 ms, where rounding down to 0 would spin until the deadline.
    // The poll is capped at an hour because its timeout is an int; a longer wait just goes round
    // again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd fds[3] = {{wl_display_get_fd(display_), short(POLLIN | (flushed ? 0 : POLLOUT)), 0},
                     {fd, POLLIN, 0},
                     {wakeFd, POLLIN, 0}};
    // A signal ends the poll early; the next round looks at the wake-up.
    const int n = ::poll(fds, 3, int(std::min(left, std::chrono::milliseconds(3600000)).count()));
    // An error or hang-up is read too, since reading is how libwayland notes the failure that
    // Dispatched checks for.
    if (n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      wl_display_read_events(display_);
    } else {
      // After a timeout, a signal or another descriptor's event the prepared read is given up, and
      // the next round finds out why.
      wl_display_cancel_read(display_);
    }
  }
}

// Releases the objects before the connection they belong to. Each pointer is cleared, so a second
// call, as from the destructor after a failed Open, finds nothing left to free, and Open can start
// anew.
void LayerFrontEnd::Close() {
  open_ = false;
  screens_.clear();
  input_.Clear();
  if (outputNames_ != nullptr) layer::Destroy(outputNames_);
  outputNames_ = nullptr;
  if (place_.shell != nullptr) layer::Destroy(place_.shell);
  place_.shell = nullptr;
  if (place_.shm != nullptr) wl_shm_destroy(place_.shm);
  place_.shm = nullptr;
  if (place_.compositor != nullptr) wl_compositor_destroy(place_.compositor);
  place_.compositor = nullptr;
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  registry_ = nullptr;
  if (display_ != nullptr) {
    // Sends the destroy requests still buffered, before the connection closes.
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
  display_ = nullptr;
}

}  // namespace starburst
