#include "setup/command_line.h"

#include <type_traits>

namespace sfx {

const char kSetupUsage[] =
    "usage: setup [/LOG=<file>] [/D=<folder>]      the setup wizard\n"
    "       setup /S [/LOG=<file>] [/D=<folder>]   install without any window\n"
    "       setup --silent [--log <file>] [--dir <folder>]\n"
    "       setup --list | --verify | --info | --help\n"
    "  /S, --silent        install unattended, replacing existing files\n"
    "  /D=<folder>         install into <folder> (last; takes the rest of the line)\n"
    "  --dir <folder>      the same\n"
    "  /LOG=<file>         add what the installation does to <file>, line by line (before\n"
    "                      /D=; quote a path with blanks: \"/LOG=C:\\My Logs\\setup.log\")\n"
    "  --log <file>        the same\n"
    "  --lang <code>       use that language of the package's language pack\n"
    "  --list              list the files the package installs\n"
    "  --verify            check every block and every file of the package\n"
    "  --info              show the program's name, languages and sizes\n"
    "  --help, -h, /?      show this text\n"
    "exit codes: 0 installed (or the command succeeded), 1 cancelled, 2 package corrupted,\n"
    "            3 package check failed, 4 payload checksum mismatch, 5 extraction error,\n"
    "            64 bad command line\n";

std::string PosixSetupUsage(std::string_view program) {
  const std::string name(program.empty() ? std::string_view("setup") : program);
  return "usage: " + name +
         " [--log <file>] [--dir <folder>]       the setup wizard, on this terminal\n"
         "       " +
         name +
         " --silent [--log <file>] [--dir <folder>]  install without questions\n"
         "       " +
         name +
         " --list | --verify | --info | --help\n"
         "  --silent, /S        install unattended, replacing existing files\n"
         "  --dir <folder>      install into <folder> (/D=<folder> too: last, it takes the rest\n"
         "                      of the line, blanks included)\n"
         "  --log <file>        add what the installation does to <file>, line by line\n"
         "                      (/LOG=<file> too; quote a path with blanks: --log \"my "
         "logs/a.log\")\n"
         "  --lang <code>       use that language of the package's language pack\n"
         "  --list              list the files the package installs\n"
         "  --verify            check every block and every file of the package\n"
         "  --info              show the program's name, languages and sizes\n"
         "  --noprogress        show no progress lines\n"
         "  --help, -h          show this text\n"
         "as makeself archives take them: --quiet (--silent), --target <folder> (--dir),\n"
         "  --check (--verify), --accept (nothing is asked: accepted)\n"
         "exit codes: 0 installed (or the command succeeded), 1 cancelled, 2 package corrupted,\n"
         "            3 package check failed, 4 payload checksum mismatch, 5 extraction error,\n"
         "            64 bad command line\n";
}

namespace {

bool StartsWithFolderSwitch(WideStringView argument) {
  return argument.size() >= 3 && argument[0] == u'/' &&
         (argument[1] == u'D' || argument[1] == u'd') && argument[2] == u'=';
}

bool StartsWithLogSwitch(WideStringView argument) {
  if (argument.size() < 5 || argument[0] != u'/' || argument[4] != u'=') return false;
  const WideStringView letters = u"LOG";
  for (size_t i = 0; i < letters.size(); ++i) {
    const char16_t c = argument[i + 1];
    if (c != letters[i] && c != letters[i] + (u'a' - u'A')) return false;
  }
  return true;
}

// What a switch that is one whole argument does: sets the command, or takes the next argument
// as its value.
enum class SwitchKind : uint8_t { kCommand, kFolder, kLogFile, kLanguage, kNoProgress, kAccept };

template <size_t N>
struct SwitchEntryOf {
  char16_t text[N];  // held in the table: no pointer to relocate
  SwitchKind kind;
  SetupCommand command;  // for kCommand
};
using SwitchEntry = SwitchEntryOf<9>;

constexpr SwitchEntry kSwitches[] = {
    {u"/S", SwitchKind::kCommand, SetupCommand::kInstall},
    {u"/s", SwitchKind::kCommand, SetupCommand::kInstall},
    {u"--silent", SwitchKind::kCommand, SetupCommand::kInstall},
    {u"--help", SwitchKind::kCommand, SetupCommand::kHelp},
    {u"-h", SwitchKind::kCommand, SetupCommand::kHelp},
    {u"/?", SwitchKind::kCommand, SetupCommand::kHelp},
    {u"--list", SwitchKind::kCommand, SetupCommand::kList},
    {u"--verify", SwitchKind::kCommand, SetupCommand::kVerify},
    {u"--info", SwitchKind::kCommand, SetupCommand::kInfo},
    {u"--dir", SwitchKind::kFolder, SetupCommand::kWizard},
    {u"--log", SwitchKind::kLogFile, SetupCommand::kWizard},
    {u"--lang", SwitchKind::kLanguage, SetupCommand::kWizard},
};

// The spellings of makeself archives, for the scripts that call them: taken from arguments as
// a POSIX program gets them, not from a Windows command line (the Windows stub carries none).
constexpr SwitchEntryOf<13> kMakeselfSwitches[] = {
    {u"--quiet", SwitchKind::kCommand, SetupCommand::kInstall},
    {u"--check", SwitchKind::kCommand, SetupCommand::kVerify},
    {u"--target", SwitchKind::kFolder, SetupCommand::kWizard},
    {u"--noprogress", SwitchKind::kNoProgress, SetupCommand::kWizard},
    {u"--accept", SwitchKind::kAccept, SetupCommand::kWizard},
};

// The complaints about a value switch's value: it has none, it is given twice, it is empty.
struct ValueTexts {
  const char* missing;
  const char* twice;
  const char* empty;
};
constexpr ValueTexts kValueTexts[] = {
    {"--dir needs a folder", "the folder is given twice",
     "the folder after /D=, --dir or --target is empty"},
    {"--log needs a file", "the log file is given twice",
     "the log file after /LOG= or --log is empty"},
    {"--lang needs a language code", "the language is given twice", "--lang needs a language code"},
};

const ValueTexts& TextsOf(SwitchKind kind) { return kValueTexts[static_cast<size_t>(kind) - 1]; }

void SetCommand(SetupCommandLine& result, SetupCommand command) {
  if (result.Command != SetupCommand::kWizard && result.Command != command) {
    result.Error = "give one command only";
  } else {
    result.Command = command;
  }
}

// Sets the folder, the log file or the language (`kind`) to `value`.
void SetValue(SetupCommandLine& result, SwitchKind kind, WideString value) {
  const bool given = kind == SwitchKind::kFolder    ? result.Folder.has_value()
                     : kind == SwitchKind::kLogFile ? result.LogFile.has_value()
                                                    : !result.Language.empty();
  if (given) {
    result.Error = TextsOf(kind).twice;
  } else if (value.empty()) {
    result.Error = TextsOf(kind).empty;
  } else if (kind == SwitchKind::kFolder) {
    result.Folder = std::move(value);
  } else if (kind == SwitchKind::kLogFile) {
    result.LogFile = std::move(value);
  } else {
    result.Language = WideToUtf8(value);
  }
}

void SetFolder(SetupCommandLine& result, WideString folder) {
  SetValue(result, SwitchKind::kFolder, std::move(folder));
}

// Takes `argument` when it is one of `table`'s switches; false when it is none of them.
// `next` yields the following argument, if any, for the switches that take a value.
template <typename Table, typename Next>
bool TakeTableSwitch(const Table& table, SetupCommandLine& result, WideStringView argument,
                     Next& next) {
  for (const auto& entry : table) {
    if (argument != entry.text) continue;
    if (entry.kind == SwitchKind::kCommand) {
      SetCommand(result, entry.command);
    } else if (entry.kind == SwitchKind::kNoProgress) {
      result.NoProgress = true;
    } else if (entry.kind == SwitchKind::kAccept) {
      result.Accepted = true;
    } else if (std::optional<WideString> value = next()) {
      SetValue(result, entry.kind, std::move(*value));
    } else {
      // Of makeself's spellings, only --target takes a value.
      result.Error = std::is_same_v<std::remove_cvref_t<decltype(table[0])>, SwitchEntryOf<13>>
                         ? "--target needs a folder"
                         : TextsOf(entry.kind).missing;
    }
    return true;
  }
  return false;
}

// Takes one argument that is not a folder switch; with `makeself`, makeself's spellings too.
template <bool kMakeself, typename Next>
void TakeSwitch(SetupCommandLine& result, WideStringView argument, Next next) {
  if (TakeTableSwitch(kSwitches, result, argument, next)) return;
  if constexpr (kMakeself) {
    if (TakeTableSwitch(kMakeselfSwitches, result, argument, next)) return;
  }
  if (StartsWithLogSwitch(argument)) {
    SetValue(result, SwitchKind::kLogFile, WideString(argument.substr(5)));
  } else {
    result.Error = "unknown argument '" + WideToUtf8(argument) + "'";
  }
}

// A folder and a log belong to an installation: the commands that only look into the package
// take neither.
void CheckCombination(SetupCommandLine& result) {
  if (!result.Error.empty()) return;
  if (result.Command == SetupCommand::kWizard || result.Command == SetupCommand::kInstall) return;
  if (result.Folder) {
    result.Error = "a folder is given only to an installation";
  } else if (result.LogFile) {
    result.Error = "a log file is written only by an installation";
  } else if (result.NoProgress) {
    result.Error = "--noprogress is for an installation";
  }
}

}  // namespace

SetupCommandLine ParseSetupArguments(const std::vector<WideString>& arguments) {
  SetupCommandLine result;
  for (size_t i = 0; i < arguments.size() && result.Error.empty(); ++i) {
    const WideString& argument = arguments[i];
    if (StartsWithFolderSwitch(argument)) {
      WideString folder = argument.substr(3);
      for (++i; i < arguments.size(); ++i) folder += u" " + arguments[i];
      SetFolder(result, std::move(folder));
      break;
    }
    TakeSwitch</*kMakeself=*/true>(result, argument, [&]() -> std::optional<WideString> {
      if (i + 1 == arguments.size()) return std::nullopt;
      return arguments[++i];
    });
  }
  CheckCombination(result);
  return result;
}

SetupCommandLine ParseWindowsCommandLine(WideStringView line) {
  size_t pos = 0;
  // The program name: quoted, or up to the first blank.
  if (pos < line.size() && line[pos] == u'"') {
    const size_t close = line.find(u'"', pos + 1);
    pos = close == WideStringView::npos ? line.size() : close + 1;
  }
  while (pos < line.size() && line[pos] != u' ' && line[pos] != u'\t') ++pos;

  // The next word, or nothing at the end of the line: up to a blank outside double quotes,
  // the quotes dropped. No escapes: a path may end in a backslash before its closing quote.
  const auto next_word = [&]() -> std::optional<WideString> {
    while (pos < line.size() && (line[pos] == u' ' || line[pos] == u'\t')) ++pos;
    if (pos == line.size()) return std::nullopt;
    WideString word;
    bool quoted = false;
    for (; pos < line.size() && (quoted || (line[pos] != u' ' && line[pos] != u'\t')); ++pos) {
      if (line[pos] == u'"') {
        quoted = !quoted;
      } else {
        word.push_back(line[pos]);
      }
    }
    return word;
  };

  SetupCommandLine result;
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
      while (!folder.empty() && (folder.back() == u' ' || folder.back() == u'\t'))
        folder.pop_back();
      SetFolder(result, std::move(folder));
      break;
    }
    const WideString argument = *next_word();
    TakeSwitch</*kMakeself=*/false>(result, argument, next_word);
  }
  CheckCombination(result);
  return result;
}

}  // namespace sfx
