// The build's progress bar with a clock the test moves: nothing for a quick build, then one
// line per stage, redrawn in place and not too often.
#include "progress_meter.h"

#include <gtest/gtest.h>

namespace sfx::pack {
namespace {

class ProgressMeterTest : public ::testing::Test {
 protected:
  // On a terminal wide enough for every part of the line, unless told otherwise.
  std::unique_ptr<ProgressMeter> Meter(int columns = 120) {
    return std::make_unique<ProgressMeter>(
        [this] { return now_; }, [this](std::string_view text) { shown_ += text; }, columns);
  }
  double now_ = 100;
  std::string shown_;
};

TEST_F(ProgressMeterTest, AQuickBuildShowsNothing) {
  auto meter = Meter();
  meter->StartStage("packing", 2, 1000);
  now_ += 0.9;
  meter->AddBytes(1000);
  meter->AddFile();
  meter->AddFile();
  meter->End();
  EXPECT_EQ(shown_, "");
}

TEST_F(ProgressMeterTest, ALongBuildShowsFilesBytesRateAndTimeLeft) {
  auto meter = Meter();
  meter->StartStage("packing", 4, 40 << 20);
  now_ += 2;
  meter->AddBytes(10 << 20);
  EXPECT_EQ(shown_,
            "\rpacking [####------------] 0/4 files, 10.0 MiB of 40.0 MiB, 5.0 MiB/s, "
            "0:06 left");
  shown_.clear();
  meter->AddFile();
  EXPECT_EQ(shown_, "");
  // Not redrawn within a fifth of a second, then redrawn over the line.
  now_ += 0.1;
  meter->AddBytes(1);
  EXPECT_EQ(shown_, "");
  now_ += 0.15;
  meter->AddBytes((10 << 20) - 1);
  EXPECT_EQ(shown_,
            "\rpacking [########--------] 1/4 files, 20.0 MiB of 40.0 MiB, 8.9 MiB/s, "
            "0:02 left");
  // The next stage keeps the finished line and starts its own.
  shown_.clear();
  meter->StartStage("writing", 0, 5000);
  EXPECT_EQ(shown_,
            "\rpacking [################] 4/4 files, 40.0 MiB of 40.0 MiB, 17.8 MiB/s, "
            "0:00 left\n");
  shown_.clear();
  now_ += 1000;
  meter->AddBytes(100);
  EXPECT_EQ(shown_, "\rwriting [----------------] 100 B of 4.9 KiB, 0 B/s, 13:36:40 left");
  // The finished line blanks what the longer one before it left.
  shown_.clear();
  meter->End();
  meter->End();
  EXPECT_EQ(shown_, "\rwriting [################] 4.9 KiB of 4.9 KiB, 5 B/s, 0:00 left  \n");
}

// The longest line, with five-digit file counts and rates of a GiB, as terminals of each width
// show it: never as wide as the terminal, so that it cannot wrap and is redrawn in place.
TEST_F(ProgressMeterTest, TheLineFitsTheTerminalGivingUpTheLeastNeededPartsFirst) {
  struct Case {
    int columns;
    const char* line;
  };
  const Case cases[] = {
      {120,
       "checking [########--------] 50000/99999 files, 512.0 GiB of 1023.0 GiB, 256.0 GiB/s, 0:02 "
       "left"},
      {0,
       "checking [####----] 50000/99999 files, 512.0 GiB of 1023.0 GiB, 0:02 left"},  // unknown: 80
      {80, "checking [####----] 50000/99999 files, 512.0 GiB of 1023.0 GiB, 0:02 left"},
      {70, "checking [####----] 50000/99999 files, 512.0 GiB, 0:02 left"},
      {50, "checking [####----] 512.0 GiB, 0:02 left"},
      {40, "checking [####----] 512.0 GiB"},
      {25, "checking [####----] 512."},
      {1, "checking [####----]"},  // below 20 columns, as if 20
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    auto meter = Meter(c.columns);
    meter->StartStage("checking", 99999, 1023ull << 30);
    for (int i = 0; i < 50000; ++i) meter->AddFile();
    now_ += 2;
    meter->AddBytes(512ull << 30);
    EXPECT_EQ(meter->Line(), c.line);
    const size_t width = c.columns > 0 ? static_cast<size_t>(std::max(c.columns, 20)) : 80;
    EXPECT_LT(meter->Line().size(), width);
  }
}

}  // namespace
}  // namespace sfx::pack
