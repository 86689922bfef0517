// TABLES.COM, for the DOSBox test: on the emulated 386 itself, in the code
// ROSETTE.COM runs, the table computed in integers against the figure's x87
// one, entry for entry. Its one line of output says which, if any, differs.

#include <cstdint>
#include <string_view>

#include "host/dos/coprocessor.h"
#include "host/dos/dos_pc.h"
#include "host/dos/soft_sin_table.h"

using namespace rosette;
using namespace rosette::dos;

extern "C" int rosette_main() {
    DosPc pc;
    if (!coprocessor_present()) {
        (void)pc.dos_write("no coprocessor to compare with\n");
        return 2;
    }
    const SinTable x87 = build_sin_table();
    const SinTable soft = soft_sin_table();
    for (std::uint32_t a = 0; a < x87.size(); ++a) {
        if (x87[a] != soft[a]) {
            char line[] = "entry 000 differs\n";
            line[6] = static_cast<char>('0' + a / 100);
            line[7] = static_cast<char>('0' + a / 10 % 10);
            line[8] = static_cast<char>('0' + a % 10);
            (void)pc.dos_write(std::string_view(line, sizeof line - 1));
            return 1;
        }
    }
    (void)pc.dos_write("every entry the same\n");
    return 0;
}
