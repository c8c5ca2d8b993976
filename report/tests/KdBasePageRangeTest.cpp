#include <gtest/gtest.h>

#include "RecordingCanvas.h"

namespace {

// The default LastPage keeps every page of a long report; an explicit one cuts.
TEST(KdBasePageRange, DefaultLastPageReachesPastPage9999) {
  kdtest::TRecordingCanvas Canvas;
  EXPECT_EQ(Canvas.GetLastPage(), 9999);
  EXPECT_TRUE(Canvas.PageInRange(9999));
  EXPECT_TRUE(Canvas.PageInRange(10000));
  Canvas.SetLastPage(9998);
  EXPECT_TRUE(Canvas.PageInRange(9998));
  EXPECT_FALSE(Canvas.PageInRange(9999));
}

}  // namespace
