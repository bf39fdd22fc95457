#include "setup/command_line.h"

namespace sfx {

const char kSetupUsage[] =
    "usage: setup [/S [/D=<folder>]]   or   setup --silent [--dir <folder>]\n"
    "  /S, --silent        install without any window, overwriting existing files\n"
    "  /D=<folder>         install into <folder> (last; takes the rest of the line)\n"
    "  --dir <folder>      the same\n"
    "exit codes: 0 installed, 1 cancelled, 2 package corrupted, 3 package check failed,\n"
    "            4 payload checksum mismatch, 5 extraction error, 64 bad command line\n";

namespace {

bool StartsWithFolderSwitch(WideStringView argument) {
  return argument.size() >= 3 && argument[0] == u'/' && (argument[1] == u'D' || argument[1] == u'd') &&
         argument[2] == u'=';
}

bool IsSilentSwitch(WideStringView argument) {
  return argument == u"/S" || argument == u"/s" || argument == u"--silent";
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

}  // namespace

TSetupCommandLine ParseSetupArguments(const std::vector<WideString>& arguments) {
  TSetupCommandLine result;
  for (size_t i = 0; i < arguments.size() && result.Error.empty(); ++i) {
    const WideString& argument = arguments[i];
    if (IsSilentSwitch(argument)) {
      result.Silent = true;
    } else if (StartsWithFolderSwitch(argument)) {
      WideString folder = argument.substr(3);
      for (++i; i < arguments.size(); ++i) folder += u" " + arguments[i];
      SetFolder(result, std::move(folder));
    } else if (argument == u"--dir") {
      if (i + 1 == arguments.size()) {
        result.Error = "--dir needs a folder";
      } else {
        SetFolder(result, arguments[++i]);
      }
    } else {
      result.Error = "unknown argument '" + WideToUtf8(argument) + "'";
    }
  }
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
    size_t end = pos;
    while (end < line.size() && line[end] != u' ' && line[end] != u'\t') ++end;
    const WideStringView argument = line.substr(pos, end - pos);
    if (IsSilentSwitch(argument)) {
      result.Silent = true;
    } else {
      result.Error = "unknown argument '" + WideToUtf8(argument) + "'";
    }
    pos = end;
  }
  return result;
}

}  // namespace sfx
