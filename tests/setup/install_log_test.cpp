// The install log: its line format, its file, and what happens when the file does not work.
#include "setup/install_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/threads.h"
#include "support/package_builder.h"
#include "support/status_matchers.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using fixtures::ScratchDir;

// Binary mode keeps line ends as they are on disk, so the comparisons see exactly what the log
// wrote. A file that cannot be opened gives an empty string.
std::string ReadText(const WideString& path) {
  std::ifstream in(fs::path(WideToUtf8(path)), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Handed to the log as its clock, so each line gets the same stamp and whole files can be
// compared. The one-digit fields and the 12 milliseconds show whether zeros are filled in.
platform::LocalTime FixedTime() {
  platform::LocalTime time;
  time.year = 2024;
  time.month = 3;
  time.day = 5;
  time.hour = 7;
  time.minute = 8;
  time.second = 9;
  time.millisecond = 12;
  time.utc_offset_minutes = 60;
  return time;
}

TEST(InstallLogTest, TimeStampsAreIso8601LocalTimeWithMillisecondsAndOffset) {
  platform::LocalTime time = FixedTime();
  EXPECT_EQ(FormatLogTime(time), "2024-03-05T07:08:09.012+01:00");
  // The sign stands apart from the digits: 210 minutes are 3 hours and 30 minutes, giving -03:30,
  // not a rounded-down -04:30. Likewise 345 is 5 * 60 + 45, giving +05:45, and zero is written
  // +00:00 rather than Z.
  time.utc_offset_minutes = -210;  // Newfoundland
  time.millisecond = 999;
  EXPECT_EQ(FormatLogTime(time), "2024-03-05T07:08:09.999-03:30");
  time.utc_offset_minutes = 0;
  time.millisecond = 0;
  EXPECT_EQ(FormatLogTime(time), "2024-03-05T07:08:09.000+00:00");
  time.utc_offset_minutes = 345;  // Nepal
  EXPECT_EQ(FormatLogTime(time), "2024-03-05T07:08:09.000+05:45");
}

TEST(InstallLogTest, LineTextIsOneLineOfValidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain C:\\Program Files\\x", "plain C:\\Program Files\\x"},
      {"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB \xF0\x9F\x98\x80",
       "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB \xF0\x9F\x98\x80"},
      {"two\r\nlines\tand\x7F", "two\\x0D\\x0Alines\\x09and\\x7F"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"cp1251 \xCF\xF0\xE8", "cp1251 \\xCF\\xF0\\xE8"},  // not UTF-8: each byte shown
      // A C1 control (CSI here) and a bidirectional override are characters a name may hold
      // to drive a terminal or reorder the line; the next character is not one.
      {"csi \xC2\x9B"
       "2J \xC2\xA0",
       "csi \\xC2\\x9B2J \xC2\xA0"},
      {"bidi \xE2\x80\xAEtxt.exe \xE2\x81\xA9 \xE2\x80\xAF",
       "bidi \\xE2\\x80\\xAEtxt.exe \\xE2\\x81\\xA9 \xE2\x80\xAF"},
      {"cut \xD0", "cut \\xD0"},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"past U+10FFFF \xF4\x90\x80\x80", "past U+10FFFF \\xF4\\x90\\x80\\x80"},
      {"stray \x80 continuation", "stray \\x80 continuation"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(LogLineText(in), out) << in;
}

class FileInstallLogTest : public ::testing::Test {
 protected:
  // Returns null after a failed expectation, so callers assert on the pointer before using it. The
  // report callback holds `this`, so a log must not outlive the fixture.
  std::unique_ptr<FileInstallLog> Open(const WideString& path) {
    auto log = FileInstallLog::Open(
        path, [this](const WideString& message) { reports_.push_back(WideToUtf8(message)); },
        FixedTime);
    EXPECT_THAT(log, IsOk());
    return log ? std::move(log).value() : nullptr;
  }

  ScratchDir scratch_;
  std::vector<std::string> reports_;
};

TEST_F(FileInstallLogTest, LinesAreAddedToTheFileAsTheyAreWritten) {
  // Missing folders are made; what the file held stays, so a second run follows the first.
  const WideString path = scratch_.PathOf("logs/of today/setup.log");
  auto first = Open(path);
  ASSERT_TRUE(first);
  first->Write("start: one");
  // In the file at once, not when the log is closed.
  EXPECT_EQ(ReadText(path), "2024-03-05T07:08:09.012+01:00 start: one\n");
  // A line break inside the text is escaped, which keeps one line in the file for each Write().
  first->Write("a\nb");
  first.reset();
  auto second = Open(path);
  ASSERT_TRUE(second);
  second->Write("start: two");
  EXPECT_EQ(ReadText(path),
            "2024-03-05T07:08:09.012+01:00 start: one\n"
            "2024-03-05T07:08:09.012+01:00 a\\x0Ab\n"
            "2024-03-05T07:08:09.012+01:00 start: two\n");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(FileInstallLogTest, LinesOfSeveralThreadsStayWhole) {
  const WideString path = scratch_.PathOf("threads.log");
  auto log = Open(path);
  ASSERT_TRUE(log);
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<platform::Thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the thread may still be running;
    // the log is shared by reference on purpose.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        log->Write("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                   std::string(100, static_cast<char>('a' + t)));
      }
    });
  }
  // Every writer has to be done before the file is read, or the count below would fall short.
  for (platform::Thread& thread : threads) thread.Join();
  std::istringstream lines(ReadText(path));
  // One letter and 99 repeats of it make the 100 that a thread writes. regex_match needs the whole
  // line to fit, so a line mixed from two threads fails.
  const std::regex whole(R"(2024-03-05T07:08:09\.012\+01:00 thread (\d) line \d+ ([a-d])\2{99})");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
    // Thread 2 writes the letter 'c', so both sides are 2; a number from one thread beside the
    // letters of another would differ.
    EXPECT_EQ(match[1].str()[0] - '0', match[2].str()[0] - 'a') << line;
  }
  // 4 * 300 = 1200 lines: a lost or merged line shows here even if the others are whole.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(FileInstallLogTest, EndWritesTheLastLineAndReportsWhy) {
  const WideString path = scratch_.PathOf("folder/setup.log");
  // This file exists, so the negative answer for it below rests on its being a different file, not
  // on its absence.
  scratch_.Write("other.txt", "x");
  auto log = Open(path);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->IsLogFile(path));
  // The same file reached by another spelling still counts, so comparing the path strings would
  // not be enough.
  EXPECT_TRUE(log->IsLogFile(scratch_.PathOf("folder/../folder/setup.log")));
  EXPECT_FALSE(log->IsLogFile(scratch_.PathOf("other.txt")));
  EXPECT_FALSE(log->IsLogFile(scratch_.PathOf("folder/missing.log")));

  log->Write("before");
  // End() adds the closing line, reports the reason and closes the log. The later Write() and the
  // second End() leave no line and no further report.
  log->End("the package replaces it");
  log->Write("after");
  log->End("twice");
  EXPECT_FALSE(log->IsLogFile(path));  // closed: nothing writes to it any more
  EXPECT_EQ(ReadText(path),
            "2024-03-05T07:08:09.012+01:00 before\n"
            "2024-03-05T07:08:09.012+01:00 log ends: the package replaces it\n");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], "the log stops: " + WideToUtf8(path) + ": the package replaces it");
}

TEST_F(FileInstallLogTest, ALogThatCannotBeOpenedIsReportedAndTheRunGoesOnWithout) {
  // A file stands where the log's folder would be: the folder cannot be made.
  scratch_.Write("file", "x");
  const WideString path = scratch_.PathOf("file/setup.log");
  // Open() itself hands the failure back as a status; turning it into a message for the user is
  // left to OpenInstallLog().
  EXPECT_FALSE(FileInstallLog::Open(path, nullptr).ok());

  SetupCommandLine command_line;
  command_line.Command = SetupCommand::kInstall;
  command_line.LogFile = path;
  std::vector<std::string> reports;
  const auto log = OpenInstallLog(
      command_line, [&](const WideString& message) { reports.push_back(WideToUtf8(message)); });
  // The result is a usable log even after the failure, so callers can write to it without a check
  // for null.
  ASSERT_TRUE(log);
  log->Write("goes nowhere");
  EXPECT_FALSE(log->IsLogFile(path));
  ASSERT_EQ(reports.size(), 1u);
  // The path as given, made absolute (on Windows also with its slashes turned).
  EXPECT_EQ(
      reports[0].rfind("cannot write the log: " + WideToUtf8(platform::AbsolutePath(path)), 0), 0u)
      << reports[0];
  EXPECT_NE(reports[0].find("the installation goes on without it"), std::string::npos);

  command_line.LogFile.reset();  // no /LOG=: no file, nothing reported
  // The callback fails the test if it is called at all, which shows that a run without a log file
  // is silent.
  EXPECT_TRUE(OpenInstallLog(command_line, [&](const WideString&) { FAIL(); }));
}

TEST_F(FileInstallLogTest, LocalTimeNowIsAPlausibleLocalTime) {
  const platform::LocalTime now = platform::LocalTimeNow();
  EXPECT_GE(now.year, 2020);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour < 24 && now.minute >= 0 && now.minute < 60);
  EXPECT_TRUE(now.millisecond >= 0 && now.millisecond < 1000);
  // Local offsets reach at most 14 hours, or 840 minutes, and are whole quarters of an hour. The
  // remainder test also holds for negative offsets such as -210, which is -14 * 15.
  EXPECT_LE(now.utc_offset_minutes < 0 ? -now.utc_offset_minutes : now.utc_offset_minutes, 14 * 60);
  EXPECT_EQ(now.utc_offset_minutes % 15, 0);
}

}  // namespace
}  // namespace sfx
