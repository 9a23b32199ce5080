#include "output/recording_module.h"

#include "output/formats.h"

extern "C" const starburst::RecordingModule* starburst_recording_module() {
  static const starburst::RecordingModule kTable{starburst::RecordingModule::kVersion,
                                                 &starburst::OpenFormatRecorder};
  return &kTable;
}
