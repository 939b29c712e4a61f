#include "media/progress.h"

#include <string>

#include <gtest/gtest.h>

namespace zezoreduz {
namespace {

// The bar keeps its width from start to end, so that the line drawn over
// does not jump, and never fills past its end.
TEST(ProgressBarTest, FillsItsShareAndKeepsItsWidth) {
  struct Case {
    std::int64_t done, total;
    const char* bar;
  };
  const Case cases[] = {
      {0, 30, "[          ]   0%"},
      {1, 30, "[          ]   3%"},
      {15, 30, "[#####     ]  50%"},
      {29, 30, "[######### ]  96%"},
      {30, 30, "[##########] 100%"},
      {31, 30, "[##########] 100%"},
      {-1, 30, "[          ]   0%"},
      {0, 0, "[##########] 100%"},
      {444999, 445000, "[######### ]  99%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressBar(c.done, c.total, 10), c.bar) << c.done << " of " << c.total;
  }
}

}  // namespace
}  // namespace zezoreduz
