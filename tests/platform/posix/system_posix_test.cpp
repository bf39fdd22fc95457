#include "platform/system.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "common/free_text.h"
#include "platform/program.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ExePathTest, NamesTheTestProgram) {
  const std::string path = WideToUtf8(platform::ExePath());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(path.ends_with("/sfx_tests")) << path;
  EXPECT_TRUE(fs::exists(path));
}

// Children of this process that have ended but were not reaped.
int CountZombieChildren() {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) continue;
    // pid (command) state ppid ...; the command may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid() && state == 'Z') ++zombies;
  }
  return zombies;
}

// A PATH holding only a fake xdg-open that records how it was called: the argument count, each
// argument on its own line, then "end". Every call also adds a line to a call log.
class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("sfx-shell-test-" + std::to_string(random()));
    fs::create_directories(folder_);
    const fs::path script = folder_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "echo call >> '" << CallLog().string() << "'\n"
                          << "printf '%s\\n' \"$#\" \"$@\" end > '" << Record().string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // ShellOpen with the fake xdg-open first on the search path.
  void OpenWithFake(const std::string& target) {
    ::setenv("PATH", folder_.c_str(), 1);
    platform::ShellOpen(Utf8ToWide(target));
    ::setenv("PATH", saved_path_.c_str(), 1);
  }

  fs::path Record() const { return folder_ / "record"; }
  fs::path CallLog() const { return folder_ / "calls"; }

  // The fake's record once it is complete, or what there is after a few seconds.
  std::string WaitForRecord() const {
    std::string text;
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(Record());
      text.assign(std::istreambuf_iterator<char>(in), {});
      if (text.ends_with("end\n")) break;
      std::this_thread::sleep_for(10ms);
    }
    return text;
  }

  static void ExpectNoZombieChildren() {
    int zombies = 0;
    for (int i = 0; i < 200 && (zombies = CountZombieChildren()) > 0; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(zombies, 0);
  }

  fs::path folder_;
  std::string saved_path_;
};

TEST_F(ShellOpenTest, TargetArrivesAsOneArgumentAndNothingElseRuns) {
  const std::string pwned = (folder_ / "pwned").string();
  const std::string target = "x; echo pwned > " + pwned + " $(echo > " + pwned +
                             ") `echo` \"q\" 'r' \xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb";
  OpenWithFake(target);
  EXPECT_EQ(WaitForRecord(), "1\n" + target + "\nend\n");
  EXPECT_FALSE(fs::exists(pwned));
  ExpectNoZombieChildren();
}

TEST_F(ShellOpenTest, EmptyTargetStartsNothing) {
  OpenWithFake("");
  OpenWithFake("after");
  EXPECT_EQ(WaitForRecord(), "1\nafter\nend\n");
  std::this_thread::sleep_for(200ms);  // time for a wrongly started first call to show up
  std::ifstream log(CallLog());
  const std::string calls(std::istreambuf_iterator<char>(log), {});
  EXPECT_EQ(calls, "call\n");
  ExpectNoZombieChildren();
}

}  // namespace
}  // namespace sfx
