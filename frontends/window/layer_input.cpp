/*
 * Turns the input events of the compositor's seats into one flag that says someone touched
 * something. Add hangs a listener on a seat; the seat then reports its capabilities, and from
 * these Capabilities obtains or drops the keyboard, pointer and touch proxies, each with its own
 * listener. The handlers get the Seat as their data and reach the LayerInput through it. They only
 * set the flag, which Touched() reads and nothing here resets, so no proxy is torn down inside an
 * input handler.
 */
#include "frontends/window/layer_input.h"

#include <unistd.h>

#include <cmath>

namespace starburst {
namespace {

using Seat = LayerInput::Seat;

Seat& Of(void* data) { return *static_cast<Seat*>(data); }

void OnCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
  Seat& seat = Of(data);
  seat.input->Capabilities(seat, capabilities);
}

void OnSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeat{OnCapabilities, OnSeatName};

// The keyboard: a key pressed ends the run; the keys held when the surface
// got the keyboard do not.
void OnKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); }
// Handlers that do nothing still have to exist: libwayland aborts the program when an event
// arrives for a null one.
void OnKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void OnKeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void OnKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
           std::uint32_t state) {
  // Releases are ignored, so letting go of a key held since before the surface got the keyboard
  // does not end the run.
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) Of(data).input->Touch();
}
void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t) {}
void OnRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener kKeyboard{OnKeymap,    OnKeyboardEnter, OnKeyboardLeave,
                                     OnKey,       OnModifiers,     OnRepeat};

// The pointer: hidden over the picture; moved beyond the drift from where
// it first was, or a button or the wheel, ends the run.
void Moved(Seat& seat, double x, double y) {
  // The first position is only recorded, and later ones are measured from it, not from each other,
  // so slow drift adds up. From (100, 100), a move to (103, 104) is exactly 5 and is let pass;
  // (104, 104) is about 5.7 and ends the run.
  if (!seat.placed) {
    seat.placed = true;
    seat.x = x;
    seat.y = y;
  } else if (std::hypot(x - seat.x, y - seat.y) > LayerInput::kDrift) {
    seat.input->Touch();
  }
}

void OnPointerEnter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface*,
                    wl_fixed_t x, wl_fixed_t y) {
  wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
  // Entering another output's surface starts from where it comes in.
  Seat& seat = Of(data);
  // With this cleared, the call below only records the point, so a surface that appears under a
  // resting pointer is not taken for a movement.
  seat.placed = false;
  Moved(seat, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void OnMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  Moved(Of(data), wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void OnButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
              std::uint32_t state) {
  if (state == WL_POINTER_BUTTON_STATE_PRESSED) Of(data).input->Touch();
}
void OnAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {
  Of(data).input->Touch();
}
void OnPointerFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

// The null slot is for an event newer than version 5, so the seat must not be bound higher without
// a handler here.
const wl_pointer_listener kPointer{OnPointerEnter, OnPointerLeave, OnMotion,     OnButton,
                                   OnAxis,         OnPointerFrame, OnAxisSource, OnAxisStop,
                                   OnAxisDiscrete, nullptr};

void OnTouchDown(void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface*, std::int32_t,
                 wl_fixed_t, wl_fixed_t) {
  Of(data).input->Touch();
}
void OnTouchUp(void*, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t) {}
void OnTouchMotion(void*, wl_touch*, std::uint32_t, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void OnTouchFrame(void*, wl_touch*) {}
void OnTouchCancel(void*, wl_touch*) {}

const wl_touch_listener kTouch{OnTouchDown, OnTouchUp, OnTouchMotion, OnTouchFrame,
                               OnTouchCancel, nullptr, nullptr};

// The seat's version this program speaks: the pointer's events above end
// with the fifth.
constexpr std::uint32_t kSeatVersion = 5;

}  // namespace

LayerInput::~LayerInput() { Clear(); }

void LayerInput::Add(std::uint32_t global, wl_seat* seat) {
  // Each Seat has its own allocation because the listeners keep its address, which must hold while
  // the vector grows.
  auto s = std::make_unique<Seat>();
  s->input = this;
  s->global = global;
  s->seat = seat;
  wl_seat_add_listener(seat, &kSeat, s.get());
  seats_.push_back(std::move(s));
}

// Drops the devices but not the seat itself; the nulls let Capabilities obtain them again.
void LayerInput::Release(Seat& seat) {
  if (seat.keyboard != nullptr) wl_keyboard_release(seat.keyboard);
  if (seat.pointer != nullptr) wl_pointer_release(seat.pointer);
  if (seat.touch != nullptr) wl_touch_release(seat.touch);
  seat.keyboard = nullptr;
  seat.pointer = nullptr;
  seat.touch = nullptr;
}

// False means that the global is none of these seats.
bool LayerInput::Remove(std::uint32_t global) {
  for (auto it = seats_.begin(); it != seats_.end(); ++it) {
    if ((*it)->global != global) continue;
    Release(**it);
    wl_seat_release((*it)->seat);
    // The erase invalidates the iterator, so the loop must end here.
    seats_.erase(it);
    return true;
  }
  return false;
}

void LayerInput::Clear() {
  for (auto& s : seats_) {
    Release(*s);
    wl_seat_release(s->seat);
  }
  seats_.clear();
}

// The mask is the seat's whole present state, so it is compared with what is held: 3 obtains
// pointer and keyboard, and a later 2 releases only the pointer.
void LayerInput::Capabilities(Seat& seat, std::uint32_t capabilities) {
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool touch = (capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0;
  if (keyboard && seat.keyboard == nullptr) {
    seat.keyboard = wl_seat_get_keyboard(seat.seat);
    wl_keyboard_add_listener(seat.keyboard, &kKeyboard, &seat);
  } else if (!keyboard && seat.keyboard != nullptr) {
    wl_keyboard_release(seat.keyboard);
    seat.keyboard = nullptr;
  }
  if (pointer && seat.pointer == nullptr) {
    seat.pointer = wl_seat_get_pointer(seat.seat);
    wl_pointer_add_listener(seat.pointer, &kPointer, &seat);
  } else if (!pointer && seat.pointer != nullptr) {
    wl_pointer_release(seat.pointer);
    seat.pointer = nullptr;
    seat.placed = false;
  }
  if (touch && seat.touch == nullptr) {
    seat.touch = wl_seat_get_touch(seat.seat);
    wl_touch_add_listener(seat.touch, &kTouch, &seat);
  } else if (!touch && seat.touch != nullptr) {
    wl_touch_release(seat.touch);
    seat.touch = nullptr;
  }
}

}  // namespace starburst
