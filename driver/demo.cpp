#include "driver/demo.h"

namespace rosette {

// The line ends in its own newline; one more makes a blank line follow it.
const std::string_view sign_off =
    "Rosette: a thousand points on a rosette path, three planes deep. By the rosette developers.\n\n";

}  // namespace rosette
