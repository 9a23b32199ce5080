/* What a front-end module offers the program, in plain C. The program links
 * its own copy of the C++ library and a module the shared one, so nothing of
 * either crosses: no library types, no exceptions, only the structs below,
 * opaque handles and reasons as C strings. A module exports one function,
 * named after it (front_ends.def), that returns its table; frontends/seam.h
 * is the C++ on either side. */
#ifndef STARBURST_FRONTENDS_MODULE_H
#define STARBURST_FRONTENDS_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever the table or a struct changes shape, so that an old module
 * is refused. */
#define STARBURST_FRONT_END_MODULE_VERSION 5

/* A front end, and a decoder of terminal keys, that the module made. */
typedef struct starburst_front_end starburst_front_end;
typedef struct starburst_key_decoder starburst_key_decoder;

typedef struct {
  uint8_t character; /* 0 for an extended key */
  uint8_t scan;
} starburst_keystroke;

typedef struct {
  /* Each front end's own switches (full_screen, braille, blocks), 1 or 0. */
#define STARBURST_FRONT_END_FLAG(Name, option, field, c_field) int c_field;
#include "frontends/front_end_flags.def"
#undef STARBURST_FRONT_END_FLAG
  int foreign_window; /* the window draws into the window window_id (0: the root) */
  unsigned long window_id;
  int quiet_screen;     /* no captions or overlays over the picture */
  int screenshot_scale; /* the 4:3 picture at this scale, or 0 for 320 x 200 */
  /* On a Wayland compositor's layers instead of a window: 1 as a wallpaper,
   * 2 as a screensaver; 0 for neither. The wallpaper's outputs by name, none
   * for all. */
  int layer;
  const char* const* outputs;
  size_t output_count;
} starburst_front_end_settings;

/* How a call ended. */
enum {
  STARBURST_DONE = 0,
  STARBURST_PROGRAM_END = 1,         /* the run ends with `status` */
  STARBURST_DISPLAY_UNAVAILABLE = 2, /* Open: the screen cannot be shown, for `reason` */
  STARBURST_OUT_OF_MEMORY = 3,
  STARBURST_FAILED = 4 /* anything else, for `reason` */
};
typedef struct {
  int kind;
  int status;
  int by_program; /* PROGRAM_END: the program came to its own end */
  /* Valid until the module's next call. */
  const char* reason;
} starburst_outcome;

/* What the screen shows: the visible page's 64,000 colour numbers, row by
 * row, which `visible` gives whenever the front end looks (until the next
 * show), the palette (16 colours of red, green, blue) and the machine time at
 * which it appears. */
typedef struct {
  const void* source;
  const uint8_t* (*visible)(const void* source);
  const uint8_t* palette;
  int64_t at;
} starburst_screen;

/* A key poll: the machine time reached, and the phase (0 drawing, 1
 * playback); the keystroke buffer, which the front end fills. */
typedef struct {
  int64_t now;
  int phase;
} starburst_poll;
typedef struct {
  size_t count;
  starburst_keystroke keys[15];
} starburst_key_buffer;

/* Where a decoder puts each keystroke it completes. */
typedef struct {
  void* context;
  void (*put)(void* context, starburst_keystroke key);
} starburst_key_sink;

/* The front end's calls, as the contract names them (HostedFrontEnd); times of
 * the host's clock are nanoseconds of CLOCK_MONOTONIC. Every call that can
 * fail says how it ended in `outcome`. */
typedef struct {
  int version;
  /* The front end; null with the reason in `outcome` (only when memory ran
   * out: a front end that cannot show the screen says so from open). */
  starburst_front_end* (*make)(const starburst_front_end_settings* settings,
                               starburst_outcome* outcome);
  /* The front end when it can show the screen where the program runs, else
   * null with the reason in `outcome`. */
  starburst_front_end* (*reach)(const starburst_front_end_settings* settings,
                                starburst_outcome* outcome);
  void (*destroy)(starburst_front_end* front_end);
  /* The descriptor that becomes readable when a signal ends the run. */
  void (*watch_stop)(starburst_front_end* front_end, int wake_fd);
  void (*new_run)(starburst_front_end* front_end, starburst_outcome* outcome);
  void (*clear_text)(starburst_front_end* front_end, starburst_outcome* outcome);
  void (*open)(starburst_front_end* front_end, starburst_outcome* outcome);
  void (*show)(starburst_front_end* front_end, const starburst_screen* screen,
               starburst_outcome* outcome);
  void (*sync)(starburst_front_end* front_end, const starburst_poll* poll,
               starburst_key_buffer* keys, starburst_outcome* outcome);
  void (*await_readable)(starburst_front_end* front_end, int fd, starburst_outcome* outcome);
  void (*close)(starburst_front_end* front_end, starburst_outcome* outcome);

  /* A decoder of terminal keys; the table has none where make_keys is null. */
  starburst_key_decoder* (*make_keys)(starburst_outcome* outcome);
  void (*destroy_keys)(starburst_key_decoder* keys);
  void (*feed)(starburst_key_decoder* keys, const uint8_t* bytes, size_t count, int64_t now,
               const starburst_key_sink* sink, starburst_outcome* outcome);
  void (*expire)(starburst_key_decoder* keys, int64_t now, const starburst_key_sink* sink,
                 starburst_outcome* outcome);
  /* 1 and the time in `at` when an incomplete sequence waits, else 0. */
  int (*deadline)(const starburst_key_decoder* keys, int64_t* at);
} starburst_front_end_table;

/* The entry points, one a front end. */
#define STARBURST_FRONT_END(Name, name, BUILT)                                     \
  __attribute__((visibility("default"))) const starburst_front_end_table* \
      starburst_##name##_module(void);
#include "frontends/front_ends.def"
#undef STARBURST_FRONT_END

#ifdef __cplusplus
}
#endif

#endif
