// list, cat and verify: read-only looks into a package.
#include <algorithm>
#include <cinttypes>
#include <string>
#include <vector>

#include "package/container_file.h"
#include "package/container_format.h"
#include "platform/file.h"
#include "sfxpack.h"
#include "signature_table.h"

namespace sfx::pack {
namespace {

// Block names come from the file: show anything but printable ASCII as \xNN so that a hostile
// name cannot move the terminal's cursor or break the one-line-per-block listing.
std::string PrintableName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : name) {
    // Made unsigned first: a negative char shifted right would index kHex below its start.
    const auto byte = static_cast<unsigned char>(c);
    // The range starts above the space, so spaces and tabs are escaped too and cannot pass for
    // column separators. The backslash is escaped to keep the output unambiguous: a name that
    // literally holds \x41 is shown as \x5cx41.
    if (byte >= 0x21 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  // An empty name is shown as two quotes, so that its column is not blank.
  return out.empty() ? "\"\"" : out;
}

// Joins the flags that are set with commas, as in "check-crc,scrambled"; a lone "-" keeps the
// column filled when there are none.
std::string FlagNames(const TVXArchiveBlock& block) {
  std::string flags;
  const auto add = [&flags](const char* name) {
    if (!flags.empty()) flags.push_back(',');
    flags += name;
  };
  if (block.CheckCrc) add("check-crc");
  if (block.Scrambled) add("scrambled");
  if (block.Bit2) add("bit2");
  // The temporary string lives until add returns, and add copies the text, so the pointer stays
  // valid long enough.
  if (block.Flags != 0) add(("high=" + std::to_string(block.Flags)).c_str());
  return flags.empty() ? "-" : flags;
}

// Opens the package named by `path`, reporting a failure. Returns false when it cannot.
bool OpenPackage(const WideString& path, TVXContainerFile& container, const Console& console) {
  const Status opened = container.Open(path);
  if (opened) return true;
  // Open can fail without a message; the path is then reported with a text of its own. The exit
  // code is left to the callers, which differ: list and cat return kExitFailure, verify
  // kExitUnreadable.
  ReportError(console, opened.message().empty() ? WideToUtf8(path) + ": no container found"
                                                : opened.message());
  return false;
}

// Joins "SHA-1", "SHA-256" as "SHA-1 and SHA-256".
std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Only the last name is joined by " and ": three names give "A, B and C".
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// Writes the "signature" lines of verify: one saying what was checked, or one for each
// failure. Returns kExitFailure for a signature that does not cover the file as it is,
// kExitUnreadable when the file cannot be read.
int ReportSignature(const WideString& path, const TVXContainerFile& container,
                    const Console& console) {
  // The container runs from its header, just before the first block listed, to the end of the
  // last one's data.
  ContainerExtent extent;
  // Without blocks the extent keeps its default values, as there is no first header to count back
  // from.
  if (!container.Blocks().empty()) {
    extent.begin = container.Blocks().front().HeaderPos - container::kHeaderSize;
  }
  for (const auto& block : container.Blocks()) {
    // Takes the largest end, so the result does not depend on the last block listed also lying
    // last in the file.
    extent.end = std::max(extent.end, block.DataPos + block.DataSize);
  }
  auto file = platform::OpenForReading(path);
  if (!file) {
    ReportError(console, file.message());
    return kExitUnreadable;
  }
  auto size = (*file)->Size();
  if (!size) {
    ReportError(console, size.message());
    return kExitUnreadable;
  }
  // A failed result means that the check could not be carried out, hence kExitUnreadable. What the
  // check finds wrong comes back in `failures` of a successful result and leads to kExitFailure.
  auto check = CheckSignature(**file, *size, extent);
  if (!check) {
    ReportError(console, check.message());
    return kExitUnreadable;
  }
  // A missing signature is no failure: packages for other systems and unsigned ones pass with a
  // line that says so.
  switch (check->state) {
    case SignatureCheck::State::kNotWindows:
      std::fputs("signature\tnone (not a Windows program)\n", console.out);
      return kExitOk;
    case SignatureCheck::State::kUnsigned:
      std::fputs("signature\tnone\n", console.out);
      return kExitOk;
    case SignatureCheck::State::kSigned: break;
  }
  // With one entry and one digest the line reads "1 entry, SHA-256 digest matches the file"; with
  // two digests, "SHA-1 and SHA-256 digests match the file".
  if (check->failures.empty()) {
    std::fprintf(
        console.out,
        "signature\tAuthenticode, %d %s, %s %s the file, container signed, table "
        "consistent\n",
        check->certificates, check->certificates == 1 ? "entry" : "entries",
        (Listed(check->digests) + (check->digests.size() == 1 ? " digest" : " digests")).c_str(),
        check->digests.size() == 1 ? "matches" : "match");
    return kExitOk;
  }
  for (const std::string& failure : check->failures) {
    std::fprintf(console.out, "signature\t%s\n", failure.c_str());
  }
  return kExitFailure;
}

}  // namespace

int RunList(const std::vector<WideString>& args, const Console& console) {
  if (ShowHelp(args, "list", console)) return kExitOk;
  const bool header = args.empty() || args[0] != u"--no-header";
  // The size is tested first, so back() is never called on an empty list. "--no-header" alone
  // fails as well: it makes `header` false, and then two arguments are required. The last test
  // turns away mistyped options; a package whose name starts with "-" has to be given as
  // "./-name".
  if (args.size() != (header ? 1U : 2U) || args.back().starts_with(u"-")) {
    return ReportUsageError(console, "list", "list takes one package, after --no-header if given");
  }
  TVXContainerFile container;
  if (!OpenPackage(args.back(), container, console)) return kExitFailure;
  if (header) std::fputs("block\toffset\tsize\tcrc32\tflags\n", console.out);
  for (const auto& block : container.Blocks()) {
    std::fprintf(console.out, "%s\t%" PRId64 "\t%" PRId64 "\t%08" PRIX32 "\t%s\n",
                 PrintableName(block.Name).c_str(), block.DataPos, block.DataSize, block.Crc,
                 FlagNames(block).c_str());
  }
  return kExitOk;
}

int RunCat(const std::vector<WideString>& args, const Console& console) {
  if (ShowHelp(args, "cat", console)) return kExitOk;
  if (args.size() != 2) {
    return ReportUsageError(console, "cat", "cat takes a package and a block name");
  }
  TVXContainerFile container;
  if (!OpenPackage(args[0], container, console)) return kExitFailure;
  const std::string name = WideToUtf8(args[1]);
  // Looked up before reading, so that a missing block gets a message of its own, apart from the
  // failures of GetStream.
  if (container.IndexOf(name) < 0) {
    ReportError(console, WideToUtf8(args[0]) + ": no block named '" + name + "'");
    return kExitFailure;
  }
  const Result<std::string> data = container.GetStream(name);
  if (!data) {
    ReportError(console, data.message());
    return kExitFailure;
  }
  // Written by length, so zero bytes in the data survive. The flush belongs to the check: a full
  // disk may show only when the buffered rest is written.
  if (std::fwrite(data->data(), 1, data->size(), console.out) != data->size() ||
      std::fflush(console.out) != 0) {
    ReportError(console, "cannot write to standard output");
    return kExitFailure;
  }
  return kExitOk;
}

int RunVerify(const std::vector<WideString>& args, const Console& console) {
  if (ShowHelp(args, "verify", console)) return kExitOk;
  if (args.empty() || args.size() > 2) {
    return ReportUsageError(console, "verify",
                            "verify takes a package and optionally a block name");
  }
  TVXContainerFile container;
  // Not kExitFailure as in list and cat: for verify that code means a mismatch.
  if (!OpenPackage(args[0], container, console)) return kExitUnreadable;

  // Only the first block of a name is ever read, so later ones of the same name are skipped.
  const auto& blocks = container.Blocks();
  std::vector<int> indexes;
  if (args.size() == 2) {
    const std::string name = WideToUtf8(args[1]);
    const int index = container.IndexOf(name);
    if (index < 0) {
      ReportError(console, WideToUtf8(args[0]) + ": no block named '" + name + "'");
      return kExitUnreadable;
    }
    indexes.push_back(index);
  } else {
    for (int i = 0; i < static_cast<int>(blocks.size()); ++i) {
      // IndexOf gives the first block of a name: with A, B, A the third has index 2 but is found
      // at 0, so only 0 and 1 are checked.
      if (container.IndexOf(blocks[i].Name) == i) indexes.push_back(i);
    }
  }

  int result = kExitOk;
  for (const int index : indexes) {
    const TVXArchiveBlock& block = blocks[index];
    // Blocks are verified by name, not by index. An error ends the command at once: the lines
    // already printed stand, but later blocks and the signature are not looked at. The callback
    // does nothing, as no progress is shown.
    const auto verdict = container.Verify(block.Name, /*fast=*/true, [](int, bool&) {});
    if (!verdict) {
      ReportError(console, verdict.message());
      return kExitUnreadable;
    }
    const std::string shown = PrintableName(block.Name);
    // Tested before the verdict, so that a block without a CRC flag is never called OK. It does
    // not change the exit code either.
    if (!block.CheckCrc) {
      std::fprintf(console.out, "%s\tnot checked (no CRC flag)\n", shown.c_str());
    } else if (*verdict) {
      std::fprintf(console.out, "%s\tOK\n", shown.c_str());
    } else {
      std::fprintf(console.out, "%s\tCRC MISMATCH\n", shown.c_str());
      // The loop goes on after a mismatch, so that one run lists every bad block.
      result = kExitFailure;
    }
  }
  if (args.size() == 1) {
    const int signature = ReportSignature(args[0], container, console);
    // Relies on the order of the codes: kExitUnreadable (2) outranks kExitFailure (1), so an
    // unreadable signature is not hidden by an earlier mismatch, nor a mismatch by a good
    // signature.
    if (signature != kExitOk) result = std::max(result, signature);
  }
  return result;
}

}  // namespace sfx::pack
