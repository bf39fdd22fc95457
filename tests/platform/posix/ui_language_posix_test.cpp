/*
 * Checks which language code SystemLanguageCode takes from LC_ALL, LC_MESSAGES and LANG, the first
 * one that is set deciding. The cases change the environment of the test process itself, so a
 * LocaleEnvironment object saves the variables beforehand and its destructor restores them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "localization/languages.h"

namespace sfx {
namespace {

// Sets the three locale variables for one test and puts the old values back afterwards.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
      // The text is copied because a later setenv may invalidate the pointer from getenv. A
      // nullopt keeps an unset variable apart from an empty one.
      saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~LocaleEnvironment() {
    for (int i = 0; i < 3; ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  // A null value removes the variable, while "" leaves it set but empty; the cases need both.
  static void Set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

 private:
  std::optional<std::string> saved_[3];
};

TEST(SystemLanguageCodePosixTest, FirstSetVariableOfLcAllLcMessagesLang) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* code;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "fr_FR", "ru_RU", "de"},
      {"", "fr_FR.UTF-8", "ru_RU", "fr"},  // empty counts as not set
      {nullptr, nullptr, "ru_RU.UTF-8", "ru"},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, nullptr, "C", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  // Must exist before the first Set, or it would save a case's values instead of the original
  // ones.
  LocaleEnvironment restore;
  for (const auto& c : cases) {
    LocaleEnvironment::Set("LC_ALL", c.lc_all);
    LocaleEnvironment::Set("LC_MESSAGES", c.lc_messages);
    LocaleEnvironment::Set("LANG", c.lang);
    EXPECT_EQ(SystemLanguageCode(), c.code) << (c.lang ? c.lang : "(unset)");
  }
}

}  // namespace
}  // namespace sfx
