// The C++ on either side of the recording module's plain C table
// (recording_module.h): the module turns the recorders it opens into
// handles and what they throw into reasons; the program turns a handle back
// into a Recorder.
#pragma once

#include <memory>
#include <string>

#include "output/recorder.h"
#include "output/recording_module.h"
#include "output/recordings.h"

namespace starburst::seam {

// The module's side. The table whose `open` is `open`.
starburst_recording_table RecordingTable(starburst_recorder* (*open)(
    const starburst_recording_request* request, const char** error));
// What `open` calls: `make` with the plan and the target the request names,
// its recorder as a handle, or null with the reason in `error`.
starburst_recorder* OpenRequested(const starburst_recording_request& request,
                                  std::unique_ptr<Recorder> (*make)(const RecordingPlan& plan,
                                                                    const RecordingTarget& target,
                                                                    std::string* error),
                                  const char** error);

// The program's side: the recording `target` of `plan` opened by the
// module's `table`; null with the reason in `error`.
std::unique_ptr<Recorder> OpenThrough(const starburst_recording_table& table,
                                      const RecordingPlan& plan, const RecordingTarget& target,
                                      std::string* error);

}  // namespace starburst::seam
