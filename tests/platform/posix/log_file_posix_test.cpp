// The install log on POSIX files that behave unlike regular ones.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log_file.h"
#include "setup/install_log.h"
#include "support/package_builder.h"

namespace sfx {
namespace {

TEST(LogFilePosixTest, APipeThatNothingReadsIsRefusedWithoutWaiting) {
  fixtures::ScratchDir scratch;
  const WideString fifo = scratch.PathOf("fifo");
  ASSERT_EQ(::mkfifo(WideToUtf8(fifo).c_str(), 0600), 0);
  const auto opened = platform::OpenLogFile(fifo);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.message().find("is a pipe that nothing reads"), std::string::npos)
      << opened.message();
}

TEST(LogFilePosixTest, AFailingWriteIsReportedOnceAndTheLogStops) {
  // A device that refuses every write with "no space left on device".
  std::vector<std::string> reports;
  auto log = FileInstallLog::Open(
      u"/dev/full", [&](const WideString& message) { reports.push_back(WideToUtf8(message)); });
  ASSERT_TRUE(log.ok()) << log.message();
  (*log)->Write("one");
  (*log)->Write("two");
  (*log)->End("the end");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("the log stops: /dev/full: cannot write: ", 0), 0u) << reports[0];
}

}  // namespace
}  // namespace sfx
