/*
 * Routes a command line to the command it names, and holds the help texts and error reports that
 * commands share. RunSfxpack answers an empty line, help and version itself; otherwise it strips
 * the command's name and returns the exit code of the Run function it calls. kCommands pairs names
 * with help texts: Usage searches it, and RunSfxpack draws suggestions for unknown names from it.
 * A new command needs an entry there, a line in kProgramUsage and a branch in RunSfxpack.
 */
#include "sfxpack.h"

#include <array>
#include <string>

#include "suggest.h"

#ifndef SFX_VERSION
#error "the build defines SFX_VERSION, the project's version"
#endif

namespace sfx::pack {
namespace {

// Each text fits an 80-column terminal: no line reaches its last column.
constexpr char kProgramUsage[] =
    "usage: sfxpack <command> [<arguments>]\n"
    "\n"
    "Builds self-extracting setup packages and looks into them.\n"
    "\n"
    "commands:\n"
    "  build    make a package from a stub, its settings and a payload\n"
    "  lint     check a package's settings, language pack, logo and descriptions\n"
    "  list     the package's blocks: name, offset, size, CRC-32, flags\n"
    "  cat      one block's data, to standard output\n"
    "  verify   check the blocks' CRC-32s and the Authenticode signature\n"
    "\n"
    "'sfxpack <command> --help' shows a command's options; 'sfxpack --version' the\n"
    "version. What a package holds: docs/package-reference.md in the sources,\n"
    "share/doc/sfxkit/package-reference.md in an installation.\n";

// Fixed text that nothing derives from the options build accepts, so a changed option or default
// has to be changed here too.
constexpr char kBuildUsage[] =
    "usage: sfxpack build -o <out> (--payload <dir> | --zip <file>)\n"
    "                     (--config <file> | --set <key>=<value>)... [<options>]\n"
    "\n"
    "Makes a package: the stub, its settings, language pack, logo, descriptions and\n"
    "the payload zip. Everything is read and checked before the package is written.\n"
    "\n"
    "  -o <out>                the package; an existing file is replaced when done\n"
    "  --payload <dir>         pack this folder as the payload\n"
    "  --zip <file>            or store this zip as the payload\n"
    "  --config <file>         the settings: XML, or key=value lines ending in CR LF\n"
    "  --set <key>=<value>     add or replace a setting (program_name=Tool);\n"
    "                          --config, --set or both are needed\n"
    "  --target windows|posix  which stub: Windows (the default) or POSIX, found\n"
    "                          beside sfxpack or in its installation's share/sfxkit/\n"
    "  --stub <file>           build on this stub instead\n"
    "  --lpk <file>            the language pack (default: the standard one)\n"
    "  --no-lpk                none: the wizard speaks its built-in Russian\n"
    "  --languages <codes>     only these languages of the standard pack (ru,en,de)\n"
    "  --logo <file.bmp>       the picture left of the wizard's pages: uncompressed,\n"
    "                          at most 600 x 645 pixels (163 x 314 fills its column)\n"
    "  --desc <code>=<file>    the welcome text (RTF or plain) for language <code>\n"
    "  --icon <file.ico>       the Windows stub's icon\n"
    "  --version-info <key>=<value>\n"
    "                          a string of the Windows stub's version resource\n"
    "                          (ProductName, CompanyName, FileVersion, ...)\n"
    "  --strict                the checks' warnings fail the build (sfxpack lint)\n"
    "  --quiet, -q             no progress bar\n"
    "\n"
    "Every setting, the language pack's format and the logo's sizes are described in\n"
    "package-reference.md (docs/ in the sources, share/doc/sfxkit/ when installed).\n";

// The exit codes named here are kExitOk, kExitFailure and kExitUnreadable; keep the text in step
// with them.
constexpr char kLintUsage[] =
    "usage: sfxpack lint <package>\n"
    "\n"
    "Reads the package as its setup program will, and reports, one line each, what\n"
    "it would read otherwise than was meant: settings it does not know, values it\n"
    "reads differently, descriptions it never shows, a logo it cannot draw or that\n"
    "makes the window too large, languages that lack texts. build makes the same\n"
    "checks. Exit code: 0 nothing found, 1 findings, 2 the package cannot be read.\n";

// The columns are described in the order in which RunList prints them, and have to change together
// with its header line.
constexpr char kListUsage[] =
    "usage: sfxpack list [--no-header] <package>\n"
    "\n"
    "One line per block after a line of column names (none with --no-header): the\n"
    "block's name, the offset and size of its data, its CRC-32 and its flags, all\n"
    "separated by tabs.\n";

constexpr char kCatUsage[] =
    "usage: sfxpack cat <package> <block>\n"
    "\n"
    "Writes the block's data, unscrambled, to standard output.\n";

// RunVerify returns the higher code when several apply: a mismatch followed by an unreadable
// signature gives 2.
constexpr char kVerifyUsage[] =
    "usage: sfxpack verify <package> [<block>]\n"
    "\n"
    "Checks the CRC-32 of every block that has one (or of the one named) and, for a\n"
    "whole package, whether its Authenticode signature covers the file as it is.\n"
    "Exit code: 0 good, 1 a mismatch, 2 the package cannot be read.\n";

// `usage` must view a zero-terminated text, because ShowHelp hands its data() to fputs without the
// length.
struct Command {
  std::string_view name;
  std::string_view usage;
};
// Keep the count equal to the number of entries. With a larger one, the entries left over would
// have empty names, and Usage("") would find such an entry, with no text, instead of falling
// through to the program's help.
constexpr std::array<Command, 5> kCommands = {{{"build", kBuildUsage},
                                               {"lint", kLintUsage},
                                               {"list", kListUsage},
                                               {"cat", kCatUsage},
                                               {"verify", kVerifyUsage}}};

}  // namespace

std::string_view Usage(std::string_view command) {
  for (const Command& known : kCommands) {
    if (known.name == command) return known.usage;
  }
  // Reached for the empty name and for unknown ones alike, so a caller always gets a text to
  // print.
  return kProgramUsage;
}

void ReportError(const Console& console, const std::string& message) {
  // The message goes in as an argument, not as the format, so percent signs in file names are
  // printed as they are.
  std::fprintf(console.err, "sfxpack: %s\n", message.c_str());
}

int ReportUsageError(const Console& console, std::string_view command, const std::string& message) {
  ReportError(console, message);
  // For "list" the second line reads "sfxpack: see 'sfxpack list --help'"; the empty command
  // points to the program's own help.
  const std::string help = command.empty() ? std::string("sfxpack --help")
                                           : "sfxpack " + std::string(command) + " --help";
  std::fprintf(console.err, "sfxpack: see '%s'\n", help.c_str());
  return kExitUsage;
}

bool ShowHelp(const std::vector<WideString>& args, std::string_view command,
              const Console& console) {
  // Help counts only as the sole argument. In "sfxpack cat --help x" the two words are taken as a
  // package and a block name.
  if (args.size() != 1 || (args[0] != u"--help" && args[0] != u"-h")) return false;
  std::fputs(Usage(command).data(), console.out);
  return true;
}

int RunSfxpack(const std::vector<WideString>& args, const Environment& environment,
               const Console& console) {
  if (args.empty()) {
    // Goes to the error stream with kExitUsage, unlike --help, so that a pipe reading the output
    // does not take the help for data.
    std::fputs(kProgramUsage, console.err);
    return kExitUsage;
  }
  // Answers only a lone --help. "sfxpack list --help" has two arguments here and is left to
  // RunList, which then sees just the one.
  if (ShowHelp(args, "", console)) return kExitOk;
  // Only the first argument is looked at; anything after --version is ignored.
  if (args[0] == u"--version" || args[0] == u"-V") {
    // Joined by the compiler, so SFX_VERSION has to be defined as a quoted string literal.
    std::fputs("sfxpack " SFX_VERSION "\n", console.out);
    return kExitOk;
  }
  // `args` is not empty here, so begin() + 1 is valid. Each command finds its own first argument
  // at index 0.
  const std::vector<WideString> rest(args.begin() + 1, args.end());
  // Only build is given the environment, which holds the folders to search for a stub.
  if (args[0] == u"build") return RunBuild(rest, environment, console);
  if (args[0] == u"lint") return RunLint(rest, console);
  if (args[0] == u"list") return RunList(rest, console);
  if (args[0] == u"cat") return RunCat(rest, console);
  if (args[0] == u"verify") return RunVerify(rest, console);
  const std::string given = WideToUtf8(args[0]);
  // Sized from the table, so new commands are suggested without a change here. The views point to
  // string literals and stay valid.
  std::array<std::string_view, kCommands.size()> names;
  for (size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  const std::string nearest = NearestName(given, names);
  std::string message =
      (given.starts_with('-') ? "unknown option '" : "unknown command '") + given + "'";
  // An empty result adds no suggestion. If "lsit" yields "list", the message is "unknown command
  // 'lsit'; did you mean 'list'?".
  if (!nearest.empty()) message += "; did you mean '" + nearest + "'?";
  // No command was recognized, so the empty name sends the user to the program's help.
  return ReportUsageError(console, "", message);
}

}  // namespace sfx::pack
