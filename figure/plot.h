#pragma once
// Draws the whole ring rotated about the screen centre into the plane that
// is enabled for writing, one read-modify-write of video memory per point.

#include <cstdint>

#include "figure/points.h"
#include "figure/sin_table.h"
#include "pc/pc.h"

void draw_points(Pc& pc, const Points& points, const SinTable& sin_table, std::uint8_t angle);
