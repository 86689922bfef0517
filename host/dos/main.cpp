// ROSETTE.COM's program: the unchanged demo on the PC itself. The start-up
// has already checked for a 386, a VGA and the memory, and zeroed the BSS.

#include "driver/demo.h"
#include "host/dos/coprocessor.h"
#include "host/dos/dos_pc.h"
#include "host/dos/soft_sin_table.h"

namespace rosette {

// The figure's own table, built with x87 instructions (the build compiles it under this name).
SinTable build_sin_table_x87();

SinTable build_sin_table() { return dos::coprocessor_present() ? build_sin_table_x87() : dos::soft_sin_table(); }

}  // namespace rosette

// Called by the start-up; what it returns is the exit status.
extern "C" int rosette_main() {
    rosette::dos::DosPc pc;
    rosette::Demo<rosette::dos::DosPc> demo(pc);
    return demo.run();
}
