// An install log that keeps its lines in memory, for tests of what the installer logs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/install_log.h"

#include "platform/threads.h"

namespace sfx::fixtures {

class RecordingLog final : public InstallLog {
 public:
  void Write(std::string_view text) override {
    std::lock_guard<platform::Mutex> lock(mutex_);
    lines_.emplace_back(text);
  }
  bool IsLogFile(const WideString&) const override { return false; }
  void End(std::string_view why) override { Write("log ends: " + std::string(why)); }

  std::vector<std::string> Lines() const {
    std::lock_guard<platform::Mutex> lock(mutex_);
    return lines_;
  }
  // The lines that start with `prefix`, in order.
  std::vector<std::string> LinesStartingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    }
    return found;
  }
  // All lines, one per line of text, for failure messages.
  std::string Text() const {
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    return text;
  }
  void Clear() {
    std::lock_guard<platform::Mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable platform::Mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace sfx::fixtures
