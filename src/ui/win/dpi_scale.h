// Pixel sizes at a display's DPI. Layouts are written for 96 DPI (100 %) and
// scaled to the DPI of the monitor a window is on; the arithmetic is plain
// and portable, the queries are in dpi.h.
#pragma once

#include <cstdint>

namespace brevlin::ui {

inline constexpr int kBaseDpi = 96;

// a * b / c rounded to the nearest integer, halves away from zero, as the
// system's MulDiv rounds; c must not be 0.
constexpr int mulDivRounded(int a, int b, int c) {
  const int64_t product = static_cast<int64_t>(a) * b;
  const int64_t half = (c < 0 ? -c : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

// Pixels at 96 DPI -> pixels at `dpi`, and back. A DPI of 0 or less (a
// failed query) counts as 96.
constexpr int scaleForDpi(int pixels96, int dpi) {
  return dpi > 0 ? mulDivRounded(pixels96, dpi, kBaseDpi) : pixels96;
}
constexpr int unscaleForDpi(int pixels, int dpi) {
  return dpi > 0 ? mulDivRounded(pixels, kBaseDpi, dpi) : pixels;
}
// A size moved from one monitor to another.
constexpr int rescaleForDpi(int pixels, int fromDpi, int toDpi) {
  return fromDpi > 0 && toDpi > 0 ? mulDivRounded(pixels, toDpi, fromDpi) : pixels;
}

// LOGFONT's lfHeight for a font of `points` points: the character height
// (negative) in pixels at that DPI.
constexpr int fontHeightForPoints(int points, int dpi) {
  return -mulDivRounded(points, dpi > 0 ? dpi : kBaseDpi, 72);
}

}  // namespace brevlin::ui
