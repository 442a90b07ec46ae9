#include "ui/win/dpi_scale.h"

#include <gtest/gtest.h>

namespace brevlin::ui {
namespace {

struct ScaleCase {
  int pixels;
  int dpi;
  int scaled;
};

// 100 %, 125 %, 150 %, 175 %, 200 %; odd sizes round to the nearest pixel,
// halves away from zero (MulDiv's rule); a failed query (0) leaves sizes alone.
TEST(DpiScale, SizesFor96DpiScaleToTheMonitor) {
  const ScaleCase cases[] = {
      {400, 96, 400}, {400, 120, 500}, {400, 144, 600}, {400, 168, 700}, {400, 192, 800},
      {15, 120, 19},  {1, 144, 2},     {7, 168, 12},    {-15, 120, -19}, {-1, 144, -2},
      {0, 144, 0},    {40, 0, 40},     {40, -96, 40},   {9, 72, 7},
  };
  for (const ScaleCase& c : cases) {
    EXPECT_EQ(scaleForDpi(c.pixels, c.dpi), c.scaled) << c.pixels << " at " << c.dpi;
  }
  EXPECT_EQ(unscaleForDpi(600, 144), 400);
  EXPECT_EQ(unscaleForDpi(19, 120), 15);
  // From a 150 % monitor to a 125 % one and back.
  EXPECT_EQ(rescaleForDpi(600, 144, 120), 500);
  EXPECT_EQ(rescaleForDpi(500, 120, 144), 600);
  EXPECT_EQ(rescaleForDpi(500, 0, 144), 500);
}

// The popups' "Tahoma" 12 and 10 point fonts at 96, 120 and 144 DPI.
TEST(DpiScale, FontHeightsForPoints) {
  EXPECT_EQ(fontHeightForPoints(12, 96), -16);
  EXPECT_EQ(fontHeightForPoints(10, 96), -13);
  EXPECT_EQ(fontHeightForPoints(10, 120), -17);
  EXPECT_EQ(fontHeightForPoints(12, 144), -24);
  EXPECT_EQ(fontHeightForPoints(8, 0), -11);
}

// Products beyond 32 bits and negative divisors, as MulDiv takes them.
TEST(DpiScale, MulDivRoundedMatchesMulDiv) {
  EXPECT_EQ(mulDivRounded(2000000000, 3, 4), 1500000000);
  EXPECT_EQ(mulDivRounded(5, 1, 2), 3);
  EXPECT_EQ(mulDivRounded(-5, 1, 2), -3);
  EXPECT_EQ(mulDivRounded(5, 1, -2), -3);
  EXPECT_EQ(mulDivRounded(-5, 1, -2), 3);
  static_assert(scaleForDpi(100, 144) == 150, "usable in constant expressions");
}

}  // namespace
}  // namespace brevlin::ui
