/*
 * Carries a front end and a decoder of terminal keys across a plain C boundary, with code for both
 * sides. On the module's side a table of C functions unpacks its arguments, calls the C++ object
 * behind a handle and turns an exception into an outcome. On the program's side two adapters look
 * like ordinary C++ objects, pack their arguments for that table and turn the outcome back into an
 * exception. Keystrokes cross by value, while a page is read through a callback and a reason is a
 * pointer into a string the module keeps.
 */
#include "frontends/seam.h"

#include <new>
#include <stdexcept>
#include <type_traits>

// The C structs carry the C++ ones byte for byte.
static_assert(sizeof(starburst::Page) == starburst::kPixelsPerPage &&
              std::is_standard_layout_v<starburst::Page>);
// 16 colours of 3 bytes make the 48. Show depends on this twice: the program passes the address of
// the first red byte, and the module casts that address back to a whole Palette.
static_assert(sizeof(starburst::Palette) == 48 && std::is_standard_layout_v<starburst::Palette>);
// Sync copies keys between the two buffers in both directions without checking an index, so the C
// array must have exactly as many slots as KeyBuffer holds.
static_assert(sizeof(starburst_key_buffer::keys) / sizeof(starburst_keystroke) ==
              starburst::KeyBuffer::kCapacity);

// The handles a module hands out.
struct starburst_front_end {
  // The screen's page, read through the program's function when the front
  // end looks at it.
  struct Source final : starburst::PageSource {
    // A copy, because the program builds its starburst_screen on the stack for the one call, while
    // the front end may look at the page again until the next show.
    starburst_screen screen{};
    const starburst::Page& VisiblePixels() const override {
      // The pointer is fetched anew at each look, so the front end sees the page that is visible
      // then. The cast rests on the assertion that a Page is nothing but its pixels.
      return *reinterpret_cast<const starburst::Page*>(screen.visible(screen.source));
    }
  };
  std::unique_ptr<starburst::HostedFrontEnd> frontEnd;
  Source source;
};

// The decoder with a batch of keystrokes: feed and expire fill `out`, and Hand empties it before
// they return.
struct starburst_key_decoder {
  std::unique_ptr<starburst::TerminalKeys> keys;
  std::vector<starburst::Keystroke> out;
};

namespace starburst::seam {
namespace {

using Clock = TerminalKeys::Clock;

Clock::time_point TimeOf(std::int64_t ns) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}
std::int64_t NanosecondsOf(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The reason of the module's last failed call.
std::string& Reason() {
  // One string serves the module's handles together, so a later failure overwrites the reason of
  // an earlier one. Being static, it outlives the call that returns a pointer into it.
  static std::string reason;
  return reason;
}

// Hands each keystroke the decoder completed to the program.
void Hand(starburst_key_decoder* k, const starburst_key_sink* sink) {
  // Runs after the guarded part of feed and expire, so keystrokes completed before a failure still
  // reach the program. Nothing here catches, so `put` must not throw; Sink::put holds to that by
  // noting a failure in a flag.
  for (Keystroke key : k->out) sink->put(sink->context, starburst_keystroke{key.character, key.scan});
  k->out.clear();
}

}  // namespace

namespace detail {

FrontEndSettings SettingsOf(const starburst_front_end_settings* s) {
  FrontEndSettings settings;
#define STARBURST_FRONT_END_FLAG(Name, option, field, c_field) settings.field = s->c_field != 0;
#include "frontends/front_end_flags.def"
#undef STARBURST_FRONT_END_FLAG
  settings.foreignWindow = s->foreign_window != 0;
  settings.windowId = s->window_id;
  settings.quietScreen = s->quiet_screen != 0;
  settings.screenshotScale = s->screenshot_scale;
  settings.layer = s->layer;
  // Copies each name into a string of its own, so the settings stay good after the caller's array
  // is gone.
  settings.outputs.assign(s->outputs, s->outputs + s->output_count);
  return settings;
}

starburst_front_end* Wrap(std::unique_ptr<HostedFrontEnd> made) {
  // A null passes through as null and leaves the caller to read the outcome. Below, `made` keeps
  // ownership until the handle exists, so a failed allocation frees the front end.
  if (!made) return nullptr;
  auto handle = new starburst_front_end;
  handle->frontEnd = std::move(made);
  return handle;
}

starburst_key_decoder* WrapKeys(std::unique_ptr<TerminalKeys> made) {
  if (!made) return nullptr;
  auto handle = new starburst_key_decoder;
  handle->keys = std::move(made);
  return handle;
}

void Caught(starburst_outcome* outcome) {
  try {
    // Throws the current exception again just to sort it by type, so this may be called only while
    // a catch block is handling one. The order of the handlers matters: bad_alloc is a
    // std::exception, and would count as a plain failure if it came later.
    throw;
  } catch (const ProgramEnd& end) {
    *outcome = starburst_outcome{STARBURST_PROGRAM_END, end.status, end.byProgram ? 1 : 0, nullptr};
    return;
  } catch (const DisplayUnavailable& e) {
    outcome->kind = STARBURST_DISPLAY_UNAVAILABLE;
    Reason() = e.what();
  } catch (const std::bad_alloc&) {
    outcome->kind = STARBURST_OUT_OF_MEMORY;
    // Returns without touching the reason, since storing a text could itself need memory.
    return;
  } catch (const std::exception& e) {
    outcome->kind = STARBURST_FAILED;
    Reason() = e.what();
  } catch (...) {
    outcome->kind = STARBURST_FAILED;
    Reason() = "an unknown failure";
  }
  outcome->reason = Reason().c_str();
}

void Unavailable(starburst_outcome* outcome, const std::string& reason) {
  outcome->kind = STARBURST_DISPLAY_UNAVAILABLE;
  Reason() = reason;
  outcome->reason = Reason().c_str();
}

// The entries that do not depend on which front end is behind the handle. Those that make an
// object are null here, because they need a concrete type.
const starburst_front_end_table kShared = {
    .version = STARBURST_FRONT_END_MODULE_VERSION,
    .make = nullptr,
    .reach = nullptr,
    .destroy = [](starburst_front_end* h) {
      try {
        delete h;
      } catch (...) {
      }
    },
    .watch_stop = [](starburst_front_end* h, int wakeFd) { h->frontEnd->WatchStop(wakeFd); },
    .new_run = [](starburst_front_end* h,
                  starburst_outcome* outcome) { Guarded(outcome, [&] { h->frontEnd->NewRun(); }); },
    .clear_text = [](starburst_front_end* h,
                     starburst_outcome* outcome) { Guarded(outcome, [&] { h->frontEnd->ClearText(); }); },
    .open = [](starburst_front_end* h,
               starburst_outcome* outcome) { Guarded(outcome, [&] { h->frontEnd->Open(); }); },
    .show =
        [](starburst_front_end* h, const starburst_screen* screen, starburst_outcome* outcome) {
          // Stored in the handle before the call, since the ScreenView below refers to h->source
          // and not to the caller's struct.
          h->source.screen = *screen;
          const auto& palette = *reinterpret_cast<const Palette*>(screen->palette);
          Guarded(outcome, [&] { h->frontEnd->Show(ScreenView{h->source, palette, screen->at}); });
        },
    .sync =
        [](starburst_front_end* h, const starburst_poll* poll, starburst_key_buffer* keys,
           starburst_outcome* outcome) {
          Guarded(outcome, [&] {
            KeyBuffer buffer;
            for (std::size_t i = 0; i < keys->count; ++i) {
              buffer.Push(Keystroke{keys->keys[i].character, keys->keys[i].scan});
            }
            // Its destructor runs while an exception unwinds, before Guarded turns that into an
            // outcome. Two keys in and one added by the front end therefore go back as three, in
            // order, even when Sync ends the run.
            struct Back {
              KeyBuffer& buffer;
              starburst_key_buffer* keys;
              // The keys go back however the call ends.
              ~Back() {
                keys->count = 0;
                while (std::optional<Keystroke> k = buffer.Take()) {
                  keys->keys[keys->count++] = starburst_keystroke{k->character, k->scan};
                }
              }
            } back{buffer, keys};
            h->frontEnd->Sync(Poll{poll->now, poll->phase == 0 ? Phase::kDrawing : Phase::kPlayback},
                              buffer);
          });
        },
    .await_readable =
        [](starburst_front_end* h, int fd, starburst_outcome* outcome) {
          Guarded(outcome, [&] { h->frontEnd->AwaitReadable(fd); });
        },
    .close = [](starburst_front_end* h,
                starburst_outcome* outcome) { Guarded(outcome, [&] { h->frontEnd->Close(); }); },
    .make_keys = nullptr,
    .destroy_keys = [](starburst_key_decoder* k) {
      try {
        delete k;
      } catch (...) {
      }
    },
    .feed =
        [](starburst_key_decoder* k, const uint8_t* bytes, size_t count, int64_t now,
           const starburst_key_sink* sink, starburst_outcome* outcome) {
          Guarded(outcome, [&] {
            k->out.clear();
            k->keys->Feed(bytes, count, TimeOf(now), k->out);
          });
          Hand(k, sink);
        },
    .expire =
        [](starburst_key_decoder* k, int64_t now, const starburst_key_sink* sink,
           starburst_outcome* outcome) {
          Guarded(outcome, [&] {
            k->out.clear();
            k->keys->Expire(TimeOf(now), k->out);
          });
          Hand(k, sink);
        },
    .deadline = [](const starburst_key_decoder* k, int64_t* at) -> int {
      const std::optional<Clock::time_point> deadline = k->keys->Deadline();
      // `at` is left unwritten when no sequence waits, so the caller must look at the result
      // first.
      if (!deadline) return 0;
      *at = NanosecondsOf(*deadline);
      return 1;
    },
};

}  // namespace detail

// ---- The program's side.

void Rethrow(const starburst_outcome& outcome) {
  // The inverse of Caught. The default takes STARBURST_FAILED and also any kind not listed, so an
  // unknown outcome is never mistaken for success.
  switch (outcome.kind) {
    case STARBURST_DONE:
      return;
    case STARBURST_PROGRAM_END:
      throw ProgramEnd{outcome.status, outcome.by_program != 0};
    case STARBURST_DISPLAY_UNAVAILABLE:
      throw DisplayUnavailable(outcome.reason != nullptr ? outcome.reason : "");
    case STARBURST_OUT_OF_MEMORY:
      throw std::bad_alloc();
    default:
      throw std::runtime_error(outcome.reason != nullptr ? outcome.reason : "an unknown failure");
  }
}

ExportedSettings::ExportedSettings(const FrontEndSettings& s) {
  // Borrows the characters of the strings in `s`, which must outlive this object and stay
  // unchanged while the module reads them.
  for (const std::string& output : s.outputs) outputs.push_back(output.c_str());
  c = starburst_front_end_settings{};
#define STARBURST_FRONT_END_FLAG(Name, option, field, c_field) c.c_field = s.field;
#include "frontends/front_end_flags.def"
#undef STARBURST_FRONT_END_FLAG
  c.foreign_window = s.foreignWindow;
  c.window_id = s.windowId;
  c.quiet_screen = s.quietScreen;
  c.screenshot_scale = s.screenshotScale;
  c.layer = s.layer;
  // Taken only after the last push_back, because a growing vector moves its array and would leave
  // this pointer dangling.
  c.outputs = outputs.data();
  c.output_count = outputs.size();
}

namespace {

class ModuleFrontEnd final : public HostedFrontEnd {
 public:
  ModuleFrontEnd(const starburst_front_end_table& table, starburst_front_end* handle)
      : table_(table), handle_(handle) {}
  ~ModuleFrontEnd() override { table_.destroy(handle_); }

  void WatchStop(int wakeFd) override {
    // Both sides keep the descriptor: the base class for WakeFd() here, the module's object for
    // its own waits.
    HostedFrontEnd::WatchStop(wakeFd);
    table_.watch_stop(handle_, wakeFd);
  }
  void NewRun() override { Call(table_.new_run); }
  void ClearText() override { Call(table_.clear_text); }
  void Open() override { Call(table_.open); }
  void Show(const ScreenView& screen) override {
    const starburst_screen view{
        &screen.source,
        [](const void* source) { return static_cast<const PageSource*>(source)->VisiblePixels().Data(); },
        &screen.palette[0].r, screen.at};
    starburst_outcome outcome{};
    table_.show(handle_, &view, &outcome);
    Rethrow(outcome);
  }
  void Sync(const Poll& poll, KeyBuffer& keys) override {
    starburst_key_buffer buffer{};
    // Take empties the caller's buffer, so what is waiting moves to the module and must be put
    // back afterwards.
    while (std::optional<Keystroke> k = keys.Take()) {
      buffer.keys[buffer.count++] = starburst_keystroke{k->character, k->scan};
    }
    const starburst_poll p{poll.now, poll.phase == Phase::kDrawing ? 0 : 1};
    starburst_outcome outcome{};
    table_.sync(handle_, &p, &buffer, &outcome);
    // Comes before Rethrow, or the keys would be lost when the outcome is an exception.
    for (std::size_t i = 0; i < buffer.count; ++i) {
      keys.Push(Keystroke{buffer.keys[i].character, buffer.keys[i].scan});
    }
    Rethrow(outcome);
  }
  void AwaitReadable(int fd) override {
    starburst_outcome outcome{};
    table_.await_readable(handle_, fd, &outcome);
    Rethrow(outcome);
  }
  void Close() override { Call(table_.close); }

 private:
  void Call(void (*call)(starburst_front_end*, starburst_outcome*)) {
    starburst_outcome outcome{};
    call(handle_, &outcome);
    Rethrow(outcome);
  }

  const starburst_front_end_table& table_;
  starburst_front_end* handle_;
};

class ModuleKeys final : public TerminalKeys {
 public:
  ModuleKeys(const starburst_front_end_table& table, starburst_key_decoder* handle)
      : table_(table), handle_(handle) {}
  ~ModuleKeys() override { table_.destroy_keys(handle_); }

  void Feed(const unsigned char* bytes, std::size_t count, Clock::time_point now,
            std::vector<Keystroke>& out) override {
    Sink sink{&out};
    starburst_outcome outcome{};
    table_.feed(handle_, bytes, count, NanosecondsOf(now), &sink.c, &outcome);
    // Checked before the outcome: when a keystroke could not be stored, bad_alloc is thrown
    // whatever the module reported.
    sink.Check();
    Rethrow(outcome);
  }
  void Expire(Clock::time_point now, std::vector<Keystroke>& out) override {
    Sink sink{&out};
    starburst_outcome outcome{};
    table_.expire(handle_, NanosecondsOf(now), &sink.c, &outcome);
    sink.Check();
    Rethrow(outcome);
  }
  std::optional<Clock::time_point> Deadline() const override {
    std::int64_t at = 0;
    if (table_.deadline(handle_, &at) == 0) return std::nullopt;
    return TimeOf(at);
  }

 private:
  // Takes the keystrokes the module hands over; nothing is thrown through
  // the module's frames.
  struct Sink {
    explicit Sink(std::vector<Keystroke>* out) : out(out) {}
    std::vector<Keystroke>* out;
    bool full = false;
    // The context is this object's own address, so a Sink must stay where it was built; Feed and
    // Expire keep theirs on the stack for the one call.
    starburst_key_sink c{this, [](void* context, starburst_keystroke key) {
                           auto sink = static_cast<Sink*>(context);
                           try {
                             sink->out->push_back(Keystroke{key.character, key.scan});
                           } catch (...) {
                             sink->full = true;
                           }
                         }};
    void Check() const {
      if (full) throw std::bad_alloc();
    }
  };

  const starburst_front_end_table& table_;
  starburst_key_decoder* handle_;
};

}  // namespace

std::unique_ptr<HostedFrontEnd> Import(const starburst_front_end_table& table,
                                 starburst_front_end* handle) {
  return std::make_unique<ModuleFrontEnd>(table, handle);
}

std::unique_ptr<TerminalKeys> ImportKeys(const starburst_front_end_table& table,
                                         starburst_key_decoder* handle) {
  return std::make_unique<ModuleKeys>(table, handle);
}

}  // namespace starburst::seam
