/*
 * Pins the exact capacities a Suite takes as it grows, shrinks and is moved from.
 */
#include <gtest/gtest.h>

#include "core/arrays.h"

TEST(Suite, GrowthRules) {
  Suite<int> s;
  EXPECT_EQ(s.capacity(), 0u);
  s.append(1);
  EXPECT_EQ(s.capacity(), 16u);
  for (int k = 1; k < 17; ++k) s.append(k);
  EXPECT_EQ(s.capacity(), 32u);
  s.resize(40);  // exactly the size asked when it exceeds the capacity
  EXPECT_EQ(s.capacity(), 40u);
  EXPECT_EQ(s[39], 0);
  EXPECT_EQ(s[16], 16);
  s.reserve(10);
  EXPECT_EQ(s.size(), 10u);
  EXPECT_EQ(s.capacity(), 10u);
  const int more[3] = {7, 8, 9};
  s.appendAll(CArrRef<int>(more, 3));
  EXPECT_EQ(s.size(), 13u);
  // Thirteen elements do not fit in 10, so the capacity doubles to 20 instead of stopping at 13.
  EXPECT_EQ(s.capacity(), 20u);
  EXPECT_EQ(s[12], 9);
  Suite<int> moved(std::move(s));
  EXPECT_EQ(moved.size(), 13u);
  EXPECT_EQ(s.size(), 0u);
}
