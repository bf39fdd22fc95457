#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"

// POSIX has programs declare it; glibc declares it too, but only with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace sfx::platform {

WideString ExePath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return WideString();
    // readlink truncates silently; a result that fills the buffer may have been cut.
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return Utf8ToWide(buffer);
    }
    if (buffer.size() >= (1u << 20)) return WideString();
    buffer.resize(buffer.size() * 2);
  }
}

WideString AbsolutePath(const WideString& path) {
  if (path.empty() || path.front() == u'/') return path;
  std::string folder(4096, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE || folder.size() >= (1u << 20)) return path;
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::char_traits<char>::length(folder.data()));
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return Utf8ToWide(folder) + path;
}

std::optional<std::string> LoadResourceBytes(int /*type*/, std::u16string_view /*name*/) {
  return std::nullopt;
}

bool FileExists(const WideString& path) {
  struct stat info {};
  return ::stat(WideToUtf8(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void ShellOpen(const WideString& target) {
  if (target.empty()) return;
  // The target goes to xdg-open as one argument, never through a shell, so that a file name
  // or address holding shell syntax cannot run anything.
  std::string program = "xdg-open";
  std::string argument = WideToUtf8(target);
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
  // The caller does not wait, but the child must still be reaped or it stays a zombie for as
  // long as this process runs.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint64_t RandomBits() {
  std::random_device device;
  return (uint64_t{device()} << 32) | device();
}

bool ProcessIsRunning(uint32_t id) {
  if (id == 0 || id > static_cast<uint32_t>(INT32_MAX)) return false;
  // Signal 0 only asks; EPERM means a process of another user has the id.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace sfx::platform
