// build: how far a long build has come, on one terminal line that is redrawn in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace sfx::pack {

// Counts the work of one stage after another ("packing" files, "writing" the package) and
// draws a bar with what is done of the stage, the rate and the time left. Nothing is drawn
// before the build has run for kQuietSeconds, so a quick build prints nothing, and the line is
// redrawn at most every kRedrawSeconds. The line stays shorter than the terminal is wide, so
// that it never wraps (a wrapped line could not be redrawn in place): on a narrow terminal it
// leaves out the rate, then shortens the bar, then leaves out the total, the file count and the
// time left, and at last is cut. Single-threaded; the callbacks are called from the calls that
// count.
class ProgressMeter {
 public:
  // Seconds from any fixed point, never going back.
  using Clock = std::function<double()>;
  // Puts text on the terminal as it is: "\r" returns to the start of the line.
  using Output = std::function<void(std::string_view text)>;

  static constexpr double kQuietSeconds = 1.0;
  static constexpr double kRedrawSeconds = 0.2;
  // The width assumed when the terminal does not tell its own.
  static constexpr int kDefaultColumns = 80;

  // `columns`: the terminal's width in characters; 0 when unknown.
  ProgressMeter(Clock clock, Output output, int columns = 0);
  // Ends the line, as End does.
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // Starts a stage named `name` of `files` files (0: the stage counts bytes only) and `bytes`
  // bytes. Its rate and time left count from here. A stage drawn before ends as End says and
  // keeps its line.
  void StartStage(std::string_view name, uint64_t files, uint64_t bytes);
  void AddBytes(uint64_t bytes);
  void AddFile();
  // Draws the stage as finished and ends the line, when anything was drawn; then the terminal
  // is free for other messages. Safe to call more than once.
  void End();

  // The line for the current stage, as it would be drawn now (without "\r"), in fewer
  // characters than the terminal's width.
  std::string Line() const;

 private:
  void MaybeDraw();
  void Draw();

  Clock clock_;
  Output output_;
  size_t max_width_;    // of a line: one less than the terminal's width
  double started_ = 0;  // the meter's creation: the quiet time counts from here
  double stage_started_ = 0;
  double last_drawn_ = -1;
  bool drawn_ = false;     // a line is on the terminal and not yet ended
  size_t line_width_ = 0;  // of the line on the terminal, to blank what a shorter one leaves
  std::string name_;
  uint64_t files_total_ = 0, files_done_ = 0;
  uint64_t bytes_total_ = 0, bytes_done_ = 0;
};

// A meter drawing on `terminal`, `columns` wide (0: unknown), with the system's steady clock;
// nullptr when `show` is false, so that callers pass the result on as an optional meter.
std::unique_ptr<ProgressMeter> TerminalMeter(bool show, int columns, std::FILE* terminal);

// Reads from `file` and counts every byte read into `meter` (which may be null). The reads
// pass through unchanged.
class CountingFile : public platform::RandomAccessFile {
 public:
  CountingFile(const platform::RandomAccessFile& file, ProgressMeter* meter)
      : file_(file), meter_(meter) {}
  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override;
  Result<int64_t> Size() const override { return file_.Size(); }

 private:
  const platform::RandomAccessFile& file_;
  ProgressMeter* meter_;
};

}  // namespace sfx::pack
