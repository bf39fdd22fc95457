// The build's progress bar with a clock the test moves: nothing for a quick build, then one
// line per stage, redrawn in place and not too often.
#include "progress_meter.h"

#include <gtest/gtest.h>

namespace sfx::pack {
namespace {

class ProgressMeterTest : public ::testing::Test {
 protected:
  std::unique_ptr<ProgressMeter> Meter() {
    return std::make_unique<ProgressMeter>([this] { return now_; },
                                           [this](std::string_view text) { shown_ += text; });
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

}  // namespace
}  // namespace sfx::pack
