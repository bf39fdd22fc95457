/*
 * Feeds argument lists and whole Windows command lines to the two parsers and compares the outcome
 * with one line of text. Describe turns the parsed structure into that text, so a table row shows
 * the command, the folder, the log file and the switches together, or the error alone. The two
 * tables overlap on purpose in /D=, /LOG= and --lang, where the parsers must agree although one
 * gets separate arguments and the other has to split the line itself.
 */
#include "setup/command_line.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

// An error hides everything else, so a row with an error says nothing about the other fields.
std::string Describe(const SetupCommandLine& line) {
  if (!line.Error.empty()) return "error: " + line.Error;
  // Indexed by the value of Command, so the names must stand in the order of the enumeration, and
  // a new command needs its name here.
  static const char* const kNames[] = {"wizard", "silent", "help", "list", "verify", "info"};
  std::string text = kNames[static_cast<int>(line.Command)];
  // Folder and log file may be absent, which is not the same as empty; an empty one is refused by
  // the parser.
  if (line.Folder) text += " [" + WideToUtf8(*line.Folder) + "]";
  if (line.LogFile) text += " log=<" + WideToUtf8(*line.LogFile) + ">";
  if (!line.Language.empty()) text += " lang=" + line.Language;
  if (line.NoProgress) text += " noprogress";
  if (line.Accepted) text += " accepted";
  return text;
}

// A separate /D= takes all arguments after it and joins them with one blank, so "/D=/opt/my",
// "app", "/S" gives the folder "/opt/my app /S" and the last /S is no switch. Folder, log file and
// --noprogress belong to an installation and are refused with another command, while --accept is
// let through with --list.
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
      {{u"/S", u"/D="}, "error: the folder after /D=, --dir or --target is empty"},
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
      {{u"/S", u"/LOG=/tmp/my logs/a.log", u"/D=/opt/x"},
       "silent [/opt/x] log=</tmp/my logs/a.log>"},
      {{u"--log", u"a.log", u"--silent"}, "silent log=<a.log>"},
      {{u"/log=a.log"}, "wizard log=<a.log>"},
      {{u"/S", u"/D=/opt/x", u"/LOG=a.log"}, "silent [/opt/x /LOG=a.log]"},  // /D= takes the rest
      {{u"/S", u"/LOG="}, "error: the log file after /LOG= or --log is empty"},
      {{u"/S", u"--log"}, "error: --log needs a file"},
      {{u"/LOG=a", u"--log", u"b"}, "error: the log file is given twice"},
      {{u"/LOGS=a"}, "error: unknown argument '/LOGS=a'"},
      {{u"--info", u"/LOG=a.log"}, "error: a log file is written only by an installation"},
      // makeself's spellings.
      {{u"--quiet", u"--target", u"/opt/my app"}, "silent [/opt/my app]"},
      {{u"--check"}, "verify"},
      {{u"--target"}, "error: --target needs a folder"},
      {{u"--target", u"a", u"--dir", u"b"}, "error: the folder is given twice"},
      {{u"--quiet", u"--noprogress", u"--accept"}, "silent noprogress accepted"},
      {{u"--noprogress", u"--accept"}, "wizard noprogress accepted"},
      {{u"--list", u"--noprogress"}, "error: --noprogress is for an installation"},
      {{u"--list", u"--accept"}, "list accepted"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Describe(ParseSetupArguments(test.arguments)), test.expected);
  }
}

// The line begins with the program's path, quoted or not, which is skipped. An unquoted /D= takes
// the rest of the line as it stands, without the blanks at its end. If the whole switch is quoted,
// the folder ends at the closing quote, so a further argument is an error and not part of the
// folder. A backslash before a quote is an ordinary character, unlike in the usual Windows rules,
// so "C:\My Logs\" can end with one.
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
      // A log with blanks is quoted, the whole switch or its value; the folder stays last.
      {u"setup.exe /S \"/LOG=C:\\My Logs\\a.log\" /D=C:\\My App",
       "silent [C:\\My App] log=<C:\\My Logs\\a.log>"},
      {u"setup.exe /LOG=\"C:\\My Logs\\a.log\" /S", "silent log=<C:\\My Logs\\a.log>"},
      {u"setup.exe /S /log=C:\\logs\\a.log", "silent log=<C:\\logs\\a.log>"},
      {u"setup.exe --log \"C:\\My Logs\\\" --dir \"C:\\My App\"",
       "wizard [C:\\My App] log=<C:\\My Logs\\>"},  // a backslash before a quote stays
      {u"setup.exe /S /D=C:\\x /LOG=C:\\a.log", "silent [C:\\x /LOG=C:\\a.log]"},
      {u"setup.exe /S /LOG=\"\"", "error: the log file after /LOG= or --log is empty"},
      {u"setup.exe --verify /LOG=a", "error: a log file is written only by an installation"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Describe(ParseWindowsCommandLine(test.line)), test.expected);
  }
}

}  // namespace
}  // namespace sfx
