/*
 * Counts a stage's files and bytes and keeps one terminal line showing them. AddBytes and AddFile
 * raise the counts and then ask MaybeDraw, which goes by the clock and leaves most of the drawing
 * decisions to two time limits. Draw takes its text from Line and remembers the width and time
 * that the next drawing depends on. End draws the stage once more as complete, and both StartStage
 * and the destructor go through it. CountingFile feeds the meter from the side, turning successful
 * reads into AddBytes calls.
 */
#include "progress_meter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace sfx::pack {
namespace {

constexpr size_t kBarCells = 16;

// "812 B", "45.2 KiB", "1.5 GiB": one decimal from a KiB on.
std::string Bytes(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // The bound on `unit` keeps TiB for anything larger, so 2048 TiB prints as "2048.0 TiB" and the
  // index stays inside kUnits.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ", value);
  return text + std::string(kUnits[unit]);
}

// "0:07", "12:34", "2:03:04"; "--:--" when unknown or beyond 100 hours.
std::string Duration(double seconds) {
  // Written as a negation so that NaN fails it too; Line passes -1 when it has no rate.
  if (!(seconds >= 0) || seconds >= 100 * 3600) return "--:--";
  // Rounded before the format is chosen: 3599.6 becomes 3600 and prints as "1:00:00", not "60:00".
  const auto whole = static_cast<uint64_t>(std::llround(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%u:%02u:%02u", static_cast<unsigned>(whole / 3600),
                  static_cast<unsigned>(whole / 60 % 60), static_cast<unsigned>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(whole / 60),
                  static_cast<unsigned>(whole % 60));
  }
  return text;
}

}  // namespace

ProgressMeter::ProgressMeter(Clock clock, Output output)
    : clock_(std::move(clock)), output_(std::move(output)) {
  started_ = clock_();
  stage_started_ = started_;
}

ProgressMeter::~ProgressMeter() { End(); }

void ProgressMeter::StartStage(std::string_view name, uint64_t files, uint64_t bytes) {
  // The stage before keeps its line, finished; the new one draws below it.
  End();
  name_ = name;
  files_total_ = files;
  bytes_total_ = bytes;
  files_done_ = 0;
  bytes_done_ = 0;
  stage_started_ = clock_();
}

void ProgressMeter::AddBytes(uint64_t bytes) {
  bytes_done_ += bytes;
  MaybeDraw();
}

void ProgressMeter::AddFile() {
  ++files_done_;
  MaybeDraw();
}

void ProgressMeter::End() {
  if (!drawn_) return;
  // Raises the counts to the totals even if the stage stopped early, but keeps a count that went
  // past its total.
  bytes_done_ = std::max(bytes_done_, bytes_total_);
  files_done_ = std::max(files_done_, files_total_);
  Draw();
  output_("\n");
  drawn_ = false;
  // The next line starts on an empty row, so there is nothing to blank.
  line_width_ = 0;
}

std::string ProgressMeter::Line() const {
  // Capped because more bytes may be counted than announced: otherwise `kBarCells - filled` and
  // `bytes_total_ - done` below would wrap around.
  const uint64_t done = std::min(bytes_done_, bytes_total_);
  const double fraction =
      bytes_total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(bytes_total_);
  // Rounds down, so 99% fills 15 of 16 cells and the bar is full only when all bytes are done.
  const auto filled = static_cast<size_t>(fraction * kBarCells);
  std::string line =
      name_ + " [" + std::string(filled, '#') + std::string(kBarCells - filled, '-') + "] ";
  if (files_total_ != 0) {
    line += std::to_string(files_done_) + "/" + std::to_string(files_total_) + " files, ";
  }
  line += Bytes(done) + " of " + Bytes(bytes_total_);
  // The rate is the average since the stage began, not the current speed.
  const double elapsed = clock_() - stage_started_;
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  line += ", " + (rate > 0 ? Bytes(static_cast<uint64_t>(rate)) + "/s" : std::string("-- B/s"));
  line +=
      ", " + Duration(rate > 0 ? static_cast<double>(bytes_total_ - done) / rate : -1) + " left";
  return line;
}

void ProgressMeter::MaybeDraw() {
  const double now = clock_();
  // Measured from the meter's creation, so a later stage can draw at its first count.
  if (now - started_ < kQuietSeconds) return;
  if (drawn_ && now - last_drawn_ < kRedrawSeconds) return;
  Draw();
}

void ProgressMeter::Draw() {
  std::string line = Line();
  const size_t width = line.size();
  // Spaces cover the tail of a longer line before it; line_width_ then takes the width without
  // them.
  if (width < line_width_) line.append(line_width_ - width, ' ');
  output_("\r" + line);
  line_width_ = width;
  last_drawn_ = clock_();
  drawn_ = true;
}

std::unique_ptr<ProgressMeter> TerminalMeter(bool show, std::FILE* terminal) {
  if (!show) return nullptr;
  return std::make_unique<ProgressMeter>(
      [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
      },
      [terminal](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), terminal);
        std::fflush(terminal);
      });
}

Result<size_t> CountingFile::ReadAt(int64_t offset, void* buffer, size_t size) const {
  auto read = file_.ReadAt(offset, buffer, size);
  if (read && meter_ != nullptr) meter_->AddBytes(*read);
  return read;
}

}  // namespace sfx::pack
