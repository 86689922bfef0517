#pragma once
// A whole recording: the program runs on the modelled PC in virtual time
// while the chosen format is handed the frames it wants.

#include "host/common/status.h"
#include "host/record/options.h"

namespace rosette::record {

struct RecordSettings {
    int program_output_fd = -1;  // where the program's standard output goes once recorded; -1 drops it
    bool progress = false;       // a progress bar on standard error (when it is a terminal)
};

// Done once the output is complete and in place; failed, with nothing left
// behind, when it could not be written.
Status record(const Options& options, const RecordSettings& settings);

}  // namespace rosette::record
