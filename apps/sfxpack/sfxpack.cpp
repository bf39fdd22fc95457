#include "sfxpack.h"

#include <string>

namespace sfx::pack {
namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  sfxpack build -o <out> [--stub <file>] (--payload <dir> | --zip <file>)\n"
    "                [--config <file>] [--set <key>=<value>]...\n"
    "                [--lpk <file> | --no-lpk | --languages <code>,<code>...]\n"
    "                [--logo <file.bmp>] [--desc <code>=<file.rtf>]...\n"
    "                [--icon <file.ico>] [--version-info <key>=<value>]... [--quiet]\n"
    "  sfxpack list <package>\n"
    "  sfxpack cat <package> <block>\n"
    "  sfxpack verify <package> [<block>]\n";

}  // namespace

void ReportError(const Console& console, const std::string& message) {
  std::fprintf(console.err, "sfxpack: %s\n", message.c_str());
}

int RunSfxpack(const std::vector<WideString>& args, const WideString& default_stub,
               const Console& console) {
  if (args.empty() || args[0] == u"--help" || args[0] == u"-h") {
    std::fputs(kUsage, args.empty() ? console.err : console.out);
    return args.empty() ? kExitUsage : kExitOk;
  }
  const std::vector<WideString> rest(args.begin() + 1, args.end());
  if (args[0] == u"build") return RunBuild(rest, default_stub, console);
  if (args[0] == u"list") return RunList(rest, console);
  if (args[0] == u"cat") return RunCat(rest, console);
  if (args[0] == u"verify") return RunVerify(rest, console);
  ReportError(console, "unknown command '" + WideToUtf8(args[0]) + "'");
  std::fputs(kUsage, console.err);
  return kExitUsage;
}

}  // namespace sfx::pack
