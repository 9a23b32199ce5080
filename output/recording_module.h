/* What the recording module offers the program, in plain C: the recordings
 * whose libraries only a run that records one loads (the GIF and the WebP).
 * As with the front ends' modules (frontends/module.h) nothing of either
 * side's C++ library crosses; output/recording_seam.h is the C++ on either
 * side. */
#ifndef STARBURST_OUTPUT_RECORDING_MODULE_H
#define STARBURST_OUTPUT_RECORDING_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever the table or a struct changes shape, so that an old module
 * is refused. */
#define STARBURST_RECORDING_MODULE_VERSION 3

/* A recording the module opened. */
typedef struct starburst_recorder starburst_recorder;

/* One recording file: its name, its format (the number of the program's
 * RecordingFormat), the GIF's frames a second (0: every frame) and the
 * 4:3 scale of its pictures (0: pixel-exact). */
typedef struct {
  const char* file;
  int format;
  int gif_fps;
  int scale;
} starburst_recording_request;

/* Reasons stay valid until the module's next call. */
typedef struct {
  int version;
  /* Opens the file under a temporary name; null with the reason in `error`. */
  starburst_recorder* (*open)(const starburst_recording_request* request, const char** error);
  /* The screen shows the page (64,000 colour numbers) in the palette (16
   * colours of red, green, blue) from machine time `at` on. */
  void (*appear)(starburst_recorder* recorder, const uint8_t* page, const uint8_t* palette,
                 int64_t at);
  /* The run ended at machine time `end`: 1 once the recording is complete
   * and in place, else 0 with the reason in `error`. */
  int (*finish)(starburst_recorder* recorder, int64_t end, const char** error);
  void (*destroy)(starburst_recorder* recorder);
} starburst_recording_table;

/* The entry points, one a recording module. */
#define STARBURST_RECORDING_MODULE(name, BUILT, without)                  \
  __attribute__((visibility("default"))) const starburst_recording_table* \
      starburst_##name##_module(void);
#include "output/recording_modules.def"
#undef STARBURST_RECORDING_MODULE

#ifdef __cplusplus
}
#endif

#endif
