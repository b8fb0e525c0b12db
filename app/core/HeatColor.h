#pragma once

// The heat colour ramp of the drawing code: blue through cyan, green and
// yellow to red, then a separate red-to-magenta stretch.
//
// Threads: a pure function, safe on any thread (the core calls it on the
// user-interface thread when it colours a new asset).

#include <cstdint>

// The packed 0x00BBGGRR colour of the ramp at value (a = value / 2: red at
// a <= 0, then red-cyan, cyan-green, green-yellow, yellow-blue stops every 0.1,
// and from a = 0.4 red to magenta, magenta from 0.5 on).
std::uint32_t HeatColor(float value);
