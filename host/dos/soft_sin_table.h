#pragma once
// The program's sine table computed without floating point, for a 386
// without a coprocessor: every entry equals the one the x87 computes.

#include "figure/sin_table.h"

namespace rosette::dos {

SinTable soft_sin_table();

}  // namespace rosette::dos
