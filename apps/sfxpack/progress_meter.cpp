/*
 * Keeps one terminal line in step with the bytes and files of the current stage. AddBytes and
 * AddFile raise the counters and pass through MaybeDraw, which asks the clock whether Draw may
 * write; Draw takes its text from Line and remembers the width it left on screen. StartStage
 * closes a drawn line through End before it resets the counters, so it has to come before its
 * stage's counting calls. CountingFile feeds the meter from file reads, and TerminalMeter supplies
 * the real clock and output.
 */
#include "progress_meter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace sfx::pack {
namespace {

constexpr size_t kBarCells = 16;
constexpr size_t kShortBarCells = 8;
// The narrowest terminal drawn for: below it the line is cut anyway.
constexpr int kMinColumns = 20;

// "812 B", "45.2 KiB", "1.5 GiB": one decimal from a KiB on.
std::string Bytes(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // The second test stops at the last unit, so 2048 TiB prints as "2048.0 TiB" instead of running
  // past the array.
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
  // The negated test also catches NaN, and Line passes -1 for an unknown time. Testing before
  // llround keeps the rounded value small enough for the casts below.
  if (!(seconds >= 0) || seconds >= 100 * 3600) return "--:--";
  const auto whole = static_cast<uint64_t>(std::llround(seconds));
  char text[32];
  // 7384 seconds give 2 hours, 123 % 60 = 3 minutes and 4 seconds: "2:03:04".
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

ProgressMeter::ProgressMeter(Clock clock, Output output, int columns)
    : clock_(std::move(clock)),
      output_(std::move(output)),
      max_width_(
          static_cast<size_t>(std::max(columns > 0 ? columns : kDefaultColumns, kMinColumns)) - 1) {
  // This must call the member: the parameter `clock` has already been moved from.
  started_ = clock_();
  stage_started_ = started_;
}

// End may still write here, so whatever the callbacks refer to must outlive the meter.
ProgressMeter::~ProgressMeter() { End(); }

void ProgressMeter::StartStage(std::string_view name, uint64_t files, uint64_t bytes) {
  // The stage before keeps its line, finished; the new one draws below it.
  End();
  name_ = name;
  files_total_ = files;
  bytes_total_ = bytes;
  files_done_ = 0;
  bytes_done_ = 0;
  // started_ stays as it is: the quiet time is served once per meter, not once per stage.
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
  // std::max fills up a stage that counted too little, yet never lowers a count that went past its
  // total.
  bytes_done_ = std::max(bytes_done_, bytes_total_);
  files_done_ = std::max(files_done_, files_total_);
  // Drawn directly, since MaybeDraw could hold back the final state.
  Draw();
  output_("\n");
  drawn_ = false;
  line_width_ = 0;
}

std::string ProgressMeter::Line() const {
  // Clamped so that neither `cells - filled` nor `bytes_total_ - done` can wrap below zero.
  const uint64_t done = std::min(bytes_done_, bytes_total_);
  const double fraction =
      bytes_total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(bytes_total_);
  const auto bar = [&](size_t cells) {
    // Rounds down, so the bar is full only when the stage is: 99% of 16 cells is 15.84, drawn as
    // 15.
    const auto filled = static_cast<size_t>(fraction * static_cast<double>(cells));
    return " [" + std::string(filled, '#') + std::string(cells - filled, '-') + "]";
  };
  const std::string files = files_total_ == 0 ? std::string()
                                              : std::to_string(files_done_) + "/" +
                                                    std::to_string(files_total_) + " files";
  const std::string total = " of " + Bytes(bytes_total_);
  const double elapsed = clock_() - stage_started_;
  const double rate_per_second = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  const std::string rate =
      rate_per_second > 0 ? Bytes(static_cast<uint64_t>(rate_per_second)) + "/s" : "-- B/s";
  const std::string left =
      Duration(rate_per_second > 0 ? static_cast<double>(bytes_total_ - done) / rate_per_second
                                   : -1) +
      " left";

  // The parts in the order they are given up when the terminal is too narrow for them all.
  struct Shape {
    bool rate, long_bar, total, files, left;
  };
  static constexpr Shape kShapes[] = {
      {true, true, true, true, true},     {false, true, true, true, true},
      {false, false, true, true, true},   {false, false, false, true, true},
      {false, false, false, false, true}, {false, false, false, false, false},
  };
  std::string line;
  for (const Shape& shape : kShapes) {
    line = name_ + bar(shape.long_bar ? kBarCells : kShortBarCells) + " ";
    if (shape.files && !files.empty()) line += files + ", ";
    line += Bytes(done);
    if (shape.total) line += total;
    if (shape.rate) line += ", " + rate;
    if (shape.left) line += ", " + left;
    if (line.size() <= max_width_) return line;
  }
  line.resize(max_width_);
  return line;
}

void ProgressMeter::MaybeDraw() {
  const double now = clock_();
  if (now - started_ < kQuietSeconds) return;
  if (drawn_ && now - last_drawn_ < kRedrawSeconds) return;
  Draw();
}

void ProgressMeter::Draw() {
  std::string line = Line();
  const size_t width = line.size();
  // A line of 60 after one of 64 gets 4 spaces. The unpadded 60 is remembered, so the blanks are
  // not blanked again.
  if (width < line_width_) line.append(line_width_ - width, ' ');
  output_("\r" + line);
  line_width_ = width;
  last_drawn_ = clock_();
  drawn_ = true;
}

std::unique_ptr<ProgressMeter> TerminalMeter(bool show, int columns, std::FILE* terminal) {
  if (!show) return nullptr;
  // The stream is only borrowed: it must stay open until the meter is destroyed.
  return std::make_unique<ProgressMeter>(
      [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
      },
      [terminal](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), terminal);
        // The line has no line break while it is redrawn, so a buffered stream could hold it back
        // without this.
        std::fflush(terminal);
      },
      columns);
}

Result<size_t> CountingFile::ReadAt(int64_t offset, void* buffer, size_t size) const {
  auto read = file_.ReadAt(offset, buffer, size);
  // Counts what was really read, which may be less than `size`; a failed read counts nothing.
  if (read && meter_ != nullptr) meter_->AddBytes(*read);
  return read;
}

}  // namespace sfx::pack
