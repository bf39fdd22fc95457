#include "setup/command_line.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

std::string Describe(const TSetupCommandLine& line) {
  if (!line.Error.empty()) return "error: " + line.Error;
  static const char* const kNames[] = {"wizard", "silent", "help", "list", "verify", "info"};
  std::string text = kNames[static_cast<int>(line.Command)];
  if (line.Folder) text += " [" + WideToUtf8(*line.Folder) + "]";
  if (!line.Language.empty()) text += " lang=" + line.Language;
  return text;
}

TEST(SetupCommandLineTest, Arguments) {
  const struct {
    std::vector<WideString> arguments;
    const char* expected;
  } cases[] = {
      {{}, "wizard"},
      {{u"/S"}, "silent"},
      {{u"--silent", u"--dir", u"/opt/my app"}, "silent [/opt/my app]"},
      {{u"/S", u"/D=/opt/my", u"app", u"/S"}, "silent [/opt/my app /S]"},  // /D= takes the rest
      {{u"/D=C:\\Apps"}, "wizard [C:\\Apps]"},
      {{u"/S", u"/D="}, "error: the folder after /D= or --dir is empty"},
      {{u"--dir"}, "error: --dir needs a folder"},
      {{u"--dir", u"a", u"/D=b"}, "error: the folder is given twice"},
      {{u"/X"}, "error: unknown argument '/X'"},
      {{u"--list"}, "list"},
      {{u"-h"}, "help"},
      {{u"/?"}, "help"},
      {{u"--info", u"--lang", u"en"}, "info lang=en"},
      {{u"--lang", u"en", u"--dir", u"/opt/x"}, "wizard [/opt/x] lang=en"},
      {{u"--silent", u"--lang", u"de", u"/D=/opt/x"}, "silent [/opt/x] lang=de"},
      {{u"--lang"}, "error: --lang needs a language code"},
      {{u"--lang", u"en", u"--lang", u"ru"}, "error: the language is given twice"},
      {{u"--list", u"--verify"}, "error: give one command only"},
      {{u"--silent", u"--info"}, "error: give one command only"},
      {{u"--verify", u"--dir", u"/opt/x"}, "error: a folder is given only to an installation"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Describe(ParseSetupArguments(test.arguments)), test.expected);
  }
}

TEST(SetupCommandLineTest, WindowsCommandLine) {
  const struct {
    const char16_t* line;
    const char* expected;
  } cases[] = {
      {u"setup.exe", "wizard"},
      {u"\"C:\\My Downloads\\setup.exe\"   /S  ", "silent"},
      {u"setup.exe /S /D=C:\\Program Files\\My App  ", "silent [C:\\Program Files\\My App]"},
      {u"\"setup.exe\" /d=D:\\x /S", "wizard [D:\\x /S]"},
      {u"setup.exe /S /Q", "error: unknown argument '/Q'"},
      {u"setup.exe /S \"/D=C:\\My Folder\"  ", "silent [C:\\My Folder]"},  // quoted by a caller
      {u"setup.exe /S \"/D=C:\\x\" /Q", "error: /D= must be the last argument"},
      {u"setup.exe /?", "help"},
      {u"setup.exe --verify --lang en", "verify lang=en"},
      {u"setup.exe --lang", "error: --lang needs a language code"},
      {u"setup.exe --lang ru /D=C:\\My App", "wizard [C:\\My App] lang=ru"},
      {u"setup.exe --list /D=C:\\x", "error: a folder is given only to an installation"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Describe(ParseWindowsCommandLine(test.line)), test.expected);
  }
}

}  // namespace
}  // namespace sfx
