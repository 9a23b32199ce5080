/*
 * Hands out one constant table, built on the first call, whose open makes recorders with
 * OpenFormatRecorder through the seam's OpenRequested.
 */
#include "output/formats.h"
#include "output/recording_seam.h"

extern "C" const starburst_recording_table* starburst_recording_module() {
  static const starburst_recording_table kTable = starburst::seam::RecordingTable(
      [](const starburst_recording_request* request, const char** error) {
        return starburst::seam::OpenRequested(*request, starburst::OpenFormatRecorder, error);
      });
  return &kTable;
}
