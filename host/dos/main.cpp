// ROSETTE.COM's program: the unchanged demo on the PC itself. The start-up
// has already checked for a 386, a VGA and the memory, and zeroed the BSS.

#include "driver/demo.h"
#include "host/dos/coprocessor.h"
#include "host/dos/dos_pc.h"
#include "host/dos/soft_sin_table.h"

namespace rosette::dos {

namespace {

// The figure's own table takes x87 instructions, which trap without a coprocessor.
SinTable sin_table() { return coprocessor_present() ? build_sin_table() : soft_sin_table(); }

}  // namespace

}  // namespace rosette::dos

// Called by the start-up; what it returns is the exit status.
extern "C" int rosette_main() {
    rosette::dos::DosPc pc;
    rosette::Demo<rosette::dos::DosPc, rosette::dos::sin_table> demo(pc);
    return demo.run();
}
