// Starts tools/fake-service once per test program, as a child that dies with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "web/fake_service_fixture.h"

namespace sfx::fixtures {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The number after the last ":" of the line that starts with `prefix`, or 0.
int PortAfter(const std::string& output, const std::string& prefix) {
  const size_t start = output.find(prefix);
  if (start == std::string::npos) return 0;
  const size_t end = output.find('\n', start);
  if (end == std::string::npos) return 0;
  const std::string line = output.substr(start, end - start);
  return std::atoi(line.substr(line.rfind(':') + 1).c_str());
}

class LaunchedService {
 public:
  static LaunchedService& Instance() {
    static LaunchedService service;
    return service;
  }
  ~LaunchedService() { Stop(); }

  const FakeServiceEndpoint* endpoint(std::string& why) const {
    why = why_;
    return pid_ > 0 ? &endpoint_ : nullptr;
  }

 private:
  LaunchedService() {
    // A proxy named by the caller's environment would carry the tests' requests off this
    // machine; the tests that want one set it themselves.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    Start();
  }

  void Start() {
#if defined(SFX_FAKE_SERVICE_PATH) && defined(SFX_FAKE_SERVICE_RULES)
    const std::string program = SFX_FAKE_SERVICE_PATH;
    const std::string rules = SFX_FAKE_SERVICE_RULES;
#else
    const std::string program;
    const std::string rules;
#endif
    if (program.empty()) {
      why_ = "the tests were built without SFX_FAKE_SERVICE_PATH and SFX_FAKE_SERVICE_RULES";
      return;
    }
    std::string folder_template = (fs::temp_directory_path() / "sfx-fake-service-XXXXXX").string();
    if (::mkdtemp(folder_template.data()) == nullptr) {
      why_ = "cannot make a scratch folder";
      return;
    }
    folder_ = folder_template;
    endpoint_.record_path = folder_ + "/record.txt";

    std::vector<std::string> arguments = {program,
                                          "--script",
                                          rules,
                                          "--record",
                                          endpoint_.record_path,
                                          "--max-seconds",
                                          "900",
                                          "--reserve-closed-port"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      why_ = "cannot make a pipe";
      return;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec. The service ends with this program
      // even when it crashes.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(126);
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
      ::close(out[0]);
      why_ = "cannot start " + program;
      return;
    }
    pid_ = pid;

    // Its first two lines name the ports; ten seconds are plenty.
    std::string output;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (std::count(output.begin(), output.end(), '\n') < 2 && Clock::now() < deadline) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t length = ::read(out[0], buffer, sizeof buffer);
      if (length <= 0) break;
      output.append(buffer, static_cast<size_t>(length));
    }
    ::close(out[0]);
    endpoint_.port = PortAfter(output, "listening on ");
    endpoint_.closed_port = PortAfter(output, "closed port ");
    if (endpoint_.port == 0 || endpoint_.closed_port == 0) {
      why_ = program + " did not start: '" + output + "'";
      Stop();
    }
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      pid_ = -1;
    }
    if (!folder_.empty()) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
      folder_.clear();
    }
  }

  pid_t pid_ = -1;
  std::string folder_;
  std::string why_;
  FakeServiceEndpoint endpoint_;
};

}  // namespace

const FakeServiceEndpoint* FakeServiceForTests(std::string& why) {
  const FakeServiceEndpoint* endpoint = LaunchedService::Instance().endpoint(why);
  if (endpoint == nullptr) ADD_FAILURE() << why;
  return endpoint;
}

}  // namespace sfx::fixtures
