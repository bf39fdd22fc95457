#include "setup/command_line.h"

namespace sfx {

const char kSetupUsage[] =
    "usage: setup                          the setup wizard\n"
    "       setup /S [/D=<folder>]         install without any window\n"
    "       setup --silent [--dir <folder>]\n"
    "       setup --list | --verify | --info | --help\n"
    "  /S, --silent        install unattended, replacing existing files\n"
    "  /D=<folder>         install into <folder> (last; takes the rest of the line)\n"
    "  --dir <folder>      the same\n"
    "  --lang <code>       use that language of the package's language pack\n"
    "  --list              list the files the package installs\n"
    "  --verify            check every block and every file of the package\n"
    "  --info              show the program's name, languages and sizes\n"
    "  --help, -h, /?      show this text\n"
    "exit codes: 0 installed (or the command succeeded), 1 cancelled, 2 package corrupted,\n"
    "            3 package check failed, 4 payload checksum mismatch, 5 extraction error,\n"
    "            64 bad command line\n";

namespace {

bool StartsWithFolderSwitch(WideStringView argument) {
  return argument.size() >= 3 && argument[0] == u'/' && (argument[1] == u'D' || argument[1] == u'd') &&
         argument[2] == u'=';
}

std::optional<TSetupCommand> CommandSwitch(WideStringView argument) {
  if (argument == u"/S" || argument == u"/s" || argument == u"--silent") return TSetupCommand::kInstall;
  if (argument == u"--help" || argument == u"-h" || argument == u"/?") return TSetupCommand::kHelp;
  if (argument == u"--list") return TSetupCommand::kList;
  if (argument == u"--verify") return TSetupCommand::kVerify;
  if (argument == u"--info") return TSetupCommand::kInfo;
  return std::nullopt;
}

void SetCommand(TSetupCommandLine& result, TSetupCommand command) {
  if (result.Command != TSetupCommand::kWizard && result.Command != command) {
    result.Error = "give one command only";
  } else {
    result.Command = command;
  }
}

void SetFolder(TSetupCommandLine& result, WideString folder) {
  if (result.Folder) {
    result.Error = "the folder is given twice";
  } else if (folder.empty()) {
    result.Error = "the folder after /D= or --dir is empty";
  } else {
    result.Folder = std::move(folder);
  }
}

void SetLanguage(TSetupCommandLine& result, WideStringView code) {
  if (!result.Language.empty()) {
    result.Error = "the language is given twice";
  } else if (code.empty()) {
    result.Error = "--lang needs a language code";
  } else {
    result.Language = WideToUtf8(code);
  }
}

// Takes one argument that is not a folder switch. `next` yields the following argument, if
// any, for the switches that take a value.
template <typename Next>
void TakeSwitch(TSetupCommandLine& result, WideStringView argument, Next next) {
  if (const std::optional<TSetupCommand> command = CommandSwitch(argument)) {
    SetCommand(result, *command);
  } else if (argument == u"--dir" || argument == u"--lang") {
    const std::optional<WideString> value = next();
    if (!value) {
      result.Error = argument == u"--dir" ? "--dir needs a folder" : "--lang needs a language code";
    } else if (argument == u"--dir") {
      SetFolder(result, *value);
    } else {
      SetLanguage(result, *value);
    }
  } else {
    result.Error = "unknown argument '" + WideToUtf8(argument) + "'";
  }
}

// A folder belongs to an installation: the commands that only look into the package take none.
void CheckCombination(TSetupCommandLine& result) {
  if (!result.Error.empty() || !result.Folder) return;
  if (result.Command != TSetupCommand::kWizard && result.Command != TSetupCommand::kInstall) {
    result.Error = "a folder is given only to an installation";
  }
}

}  // namespace

TSetupCommandLine ParseSetupArguments(const std::vector<WideString>& arguments) {
  TSetupCommandLine result;
  for (size_t i = 0; i < arguments.size() && result.Error.empty(); ++i) {
    const WideString& argument = arguments[i];
    if (StartsWithFolderSwitch(argument)) {
      WideString folder = argument.substr(3);
      for (++i; i < arguments.size(); ++i) folder += u" " + arguments[i];
      SetFolder(result, std::move(folder));
      break;
    }
    TakeSwitch(result, argument, [&]() -> std::optional<WideString> {
      if (i + 1 == arguments.size()) return std::nullopt;
      return arguments[++i];
    });
  }
  CheckCombination(result);
  return result;
}

TSetupCommandLine ParseWindowsCommandLine(WideStringView line) {
  size_t pos = 0;
  // The program name: quoted, or up to the first blank.
  if (pos < line.size() && line[pos] == u'"') {
    const size_t close = line.find(u'"', pos + 1);
    pos = close == WideStringView::npos ? line.size() : close + 1;
  }
  while (pos < line.size() && line[pos] != u' ' && line[pos] != u'\t') ++pos;

  // The next blank-separated word, or nothing at the end of the line.
  const auto next_word = [&]() -> std::optional<WideString> {
    while (pos < line.size() && (line[pos] == u' ' || line[pos] == u'\t')) ++pos;
    if (pos == line.size()) return std::nullopt;
    size_t end = pos;
    while (end < line.size() && line[end] != u' ' && line[end] != u'\t') ++end;
    WideString word(line.substr(pos, end - pos));
    pos = end;
    return word;
  };

  TSetupCommandLine result;
  while (result.Error.empty()) {
    while (pos < line.size() && (line[pos] == u' ' || line[pos] == u'\t')) ++pos;
    if (pos == line.size()) break;
    const WideStringView rest = line.substr(pos);
    // Programs that quote every argument with a blank in it pass "/D=C:\My Folder".
    if (rest.size() > 1 && rest[0] == u'"' && StartsWithFolderSwitch(rest.substr(1))) {
      const size_t close = rest.find(u'"', 1);
      const size_t end = close == WideStringView::npos ? rest.size() : close;
      if (rest.substr(end + (end < rest.size() ? 1 : 0)).find_first_not_of(u" \t") !=
          WideStringView::npos) {
        result.Error = "/D= must be the last argument";
      } else {
        SetFolder(result, WideString(rest.substr(4, end - 4)));
      }
      break;
    }
    if (StartsWithFolderSwitch(rest)) {
      WideString folder(rest.substr(3));
      while (!folder.empty() && (folder.back() == u' ' || folder.back() == u'\t')) folder.pop_back();
      SetFolder(result, std::move(folder));
      break;
    }
    const WideString argument = *next_word();
    TakeSwitch(result, argument, next_word);
  }
  CheckCombination(result);
  return result;
}

}  // namespace sfx
