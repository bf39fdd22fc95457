// The install log (/LOG=<file>): what an installation did, line by line with the time, for
// whoever has to find out afterwards why it went as it did. Start-up, the package check, the
// extraction and the wizard each write their own lines to the log they are handed.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/text.h"
#include "common/text_piece.h"
#include "platform/log_file.h"
#include "platform/threads.h"
#include "setup/command_line.h"

namespace sfx {

// Where the lines go. Any thread may call every method.
class InstallLog {
 public:
  virtual ~InstallLog() = default;
  // Adds one line of UTF-8 text (see LogLineText for what becomes of line breaks, other
  // control characters and bytes that are not UTF-8).
  virtual void Write(std::string_view text) = 0;
  // True when `path` names the log's own file, however it is spelt.
  virtual bool IsLogFile(const WideString& path) const = 0;
  // The file is about to be replaced: writes "log ends: " and `why` as the last line, closes
  // the file (so that it can be replaced) and reports `why` like a failure. Later lines are
  // dropped.
  virtual void End(std::string_view why) = 0;
};

// Writes the parts joined as one line. The pieces are converted and joined here, once, and not
// at every place that logs, which keeps those places small.
void LogLine(InstallLog& log, std::initializer_list<TextPiece> parts);

// The log of a run without /LOG=: keeps nothing.
class NullInstallLog final : public InstallLog {
 public:
  void Write(std::string_view) override {}
  bool IsLogFile(const WideString&) const override { return false; }
  void End(std::string_view) override {}
};

// A log that keeps nothing, for the callers that have none to hand over. It has no state.
InstallLog& NoInstallLog();

// Tells the user about a log that stops working (a sentence without the program's name).
using LogReport = std::function<void(const WideString& message)>;

// The log file: each line is the local time as ISO 8601 with milliseconds and the offset from
// UTC, a blank, the text and LF; UTF-8 without a byte-order mark. A line is written to the
// file as soon as it is complete, in one write (see platform::LogFile), so a killed
// installation leaves every line up to its end. Lines are added to what the file holds: runs
// that log to one file follow one another, each beginning with its start line.
//
// A write that fails is reported once through `report` (which may run on any thread); the log
// then stops and the installation goes on.
class FileInstallLog final : public InstallLog {
 public:
  using LocalClock = platform::LocalTime (*)();

  // Opens `path` (see platform::OpenLogFile). `clock` gives the time of each line.
  static Result<std::unique_ptr<FileInstallLog>> Open(const WideString& path, LogReport report,
                                                      LocalClock clock = platform::LocalTimeNow);

  void Write(std::string_view text) override;
  bool IsLogFile(const WideString& path) const override;
  void End(std::string_view why) override;

 private:
  friend std::unique_ptr<InstallLog> OpenInstallLog(const SetupCommandLine& command_line,
                                                    const LogReport& report);

  FileInstallLog(std::unique_ptr<platform::LogFile> file, WideString path, LogReport report,
                 LocalClock clock);
  // The time, `head`, `text` made one line (LogLineText) and LF.
  std::string StampedLine(std::string_view head, std::string_view text) const;

  const WideString path_;
  const LogReport report_;
  const LocalClock clock_;
  mutable platform::Mutex mutex_;
  std::unique_ptr<platform::LogFile> file_;  // null once the log has stopped
};

// "2024-03-05T07:08:09.012+01:00": the time stamp at the head of each line.
std::string FormatLogTime(const platform::LocalTime& time);

// `text` made one line of valid UTF-8: control characters (line breaks and tabs included)
// and DEL become "\xHH", and so does every byte that is not part of a valid UTF-8 sequence.
std::string LogLineText(std::string_view text);

// The log the command line asks for: the file of /LOG= or --log made absolute, else none
// (NoInstallLog's kind). A file that cannot be opened is reported through `report` and the
// run goes on without a log; so does a file that stops working later.
std::unique_ptr<InstallLog> OpenInstallLog(const SetupCommandLine& command_line,
                                           const LogReport& report);

// The first line of a run: the program's path, its process id, how it runs (`mode`:
// "unattended", "wizard" and so on) and its command line as it came.
void LogStart(InstallLog& log, std::string_view mode, const WideString& command_line);
// The last line of a run: the exit code and what it means.
void LogOutcome(InstallLog& log, int exit_code);

}  // namespace sfx
