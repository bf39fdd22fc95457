#include "setup/stub_commands.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/site_links.h"
#include "common/text_piece.h"
#include "localization/languages.h"
#include "package/container_format.h"
#include "platform/console.h"
#include "setup/unattended.h"
#include "zip/zip_entry_reader.h"

namespace sfx {
namespace {

using container::kZipBlock;

// "file" or "files" for `count` of them.
const char* Noun(uint64_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

// Appends "1 file", "2 files" and so on to `text`.
void AppendPlural(std::string& text, uint64_t count, const char* one, const char* many) {
  AppendPieces(text, {count, " ", Noun(count, one, many)});
}

// Gives `out` the pieces joined as one line: each line is put together here, not at every place
// that writes one.
void Say(OutputLine out, std::initializer_list<TextPiece> pieces) {
  std::string line;
  AppendPieces(line, pieces);
  out(Utf8ToWide(line));
}

}  // namespace

int ListPayload(TVXArchiveFile& archive, OutputLine out) {
  // archive.Zip may be used only after this succeeds. The failure goes to standard error, so it
  // does not mix with the listing on `out`.
  if (!archive.EnsureZipOpen()) {
    platform::WriteErrorLine(Text(texts::kPackageUnusableText));
    return kExitCheckFailed;
  }
  out(u"  Length      Date    Time    Name");
  out(u"---------  ---------- -----   ----");
  uint64_t total = 0;
  const zip::ZipReader& zip = archive.Zip->Reader;
  for (size_t i = 0; i < zip.size(); ++i) {
    const zip::ZipEntry entry = zip.entry(i);
    const zip::DosDateTime time = entry.dos_modified();
    // Each column padded to its width, followed by its separator.
    struct Column {
      uint64_t value;
      uint8_t width;
      char fill;
      const char* after;
    };
    // A size of 1234 becomes five blanks and 1234; month 3 becomes "03-". Widths and separators
    // add up to the header's columns: 9+2 for the size, 10+1 for the date, 5+3 for the time.
    const Column fields[] = {{entry.size, 9, ' ', "  "},
                             {static_cast<uint64_t>(time.year), 4, '0', "-"},
                             {static_cast<uint64_t>(time.month), 2, '0', "-"},
                             {static_cast<uint64_t>(time.day), 2, '0', " "},
                             {static_cast<uint64_t>(time.hour), 2, '0', ":"},
                             {static_cast<uint64_t>(time.minute), 2, '0', "   "}};
    std::string columns;
    for (const Column& field : fields) {
      columns += PaddedDecimal(field.value, field.width, field.fill);
      columns += field.after;
    }
    Say(out, {columns, PrintableText(entry.name())});
    total += entry.size;
  }
  const size_t count = archive.Zip->Reader.size();
  out(u"---------                     -------");
  // The blanks stand for the date and time columns, so the count falls under the names.
  // Directories are counted too, unlike in VerifyPackage.
  Say(out,
      {PaddedDecimal(total, 9), "                     ", count, " ", Noun(count, "file", "files")});
  return 0;
}

int VerifyPackage(TVXArchiveFile& archive, OutputLine out) {
  const TVXContainerFile& container = *archive.Container;
  // Two flags, because the exit code tells a damaged payload from another damaged block. A failure
  // sets a flag and adds to the count, but checking goes on, so one run reports them all.
  bool block_failed = false;
  bool payload_failed = false;
  size_t failures = 0;
  size_t blocks_checked = 0;
  // Only the first block of a name is ever read, so later ones of the same name are not.
  const std::vector<TVXArchiveBlock>& blocks = container.Blocks();
  for (size_t i = 0; i < blocks.size(); ++i) {
    const TVXArchiveBlock& block = blocks[i];
    // IndexOf gives the first block of a name: with "a" at 0 and 2, the one at 2 is skipped
    // because IndexOf returns 0. Skipped blocks are left out of the summary's count.
    if (container.IndexOf(block.Name) != static_cast<int>(i) || !block.CheckCrc) continue;
    ++blocks_checked;
    // An error result means that the block could not be read, a false value that its CRC differs;
    // either is one failure.
    const Result<bool> verdict = container.Verify(block.Name, /*fast=*/true, nullptr);
    if (verdict.ok() && verdict.value()) continue;
    Say(out, {"block ", PrintableText(Utf8ToWide(block.Name)),
              verdict.ok() ? ": CRC mismatch" : ": cannot be read: ",
              verdict.ok() ? std::string_view() : std::string_view(verdict.message())});
    (block.Name == kZipBlock ? payload_failed : block_failed) = true;
    ++failures;
  }

  size_t entries_checked = 0;
  // This is one more failure even when the payload block has already failed above, and no entries
  // are then checked.
  if (!archive.EnsureZipOpen()) {
    out(u"payload: the archive cannot be read or is empty");
    payload_failed = true;
    ++failures;
  } else {
    zip::ZipEntryReader reader;
    constexpr size_t kBufferSize = 64 * 1024;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    const zip::ZipReader& zip = archive.Zip->Reader;
    for (size_t i = 0; i < zip.size(); ++i) {
      if (zip.entry(i).is_directory) continue;
      ++entries_checked;
      Status status = reader.Open(zip, i, archive.Password);
      // Starts at 1 only to enter the loop; Read sets it to 0 at the end of the entry, and an
      // error ends the loop through `status`. The data itself is dropped, but it has to be read to
      // the end before its checksum can be known.
      size_t produced = 1;
      while (status.ok() && produced > 0)
        status = reader.Read(buffer.get(), kBufferSize, &produced);
      if (status.ok()) continue;
      ++failures;
      Say(out, {PrintableText(zip.entry(i).name()), ": ", status.message()});
      payload_failed = true;
    }
  }

  std::string summary = "checked ";
  AppendPlural(summary, blocks_checked, "block", "blocks");
  summary += " and ";
  AppendPlural(summary, entries_checked, "file", "files");
  summary += ": ";
  // Three blocks, one file and two failures give "checked 3 blocks and 1 file: 2 errors".
  if (failures == 0) {
    summary += "no errors";
  } else {
    AppendPlural(summary, failures, "error", "errors");
  }
  Say(out, {summary});
  // Another damaged block outranks the payload: when both failed, the result is kExitCorrupted
  // (2), not kExitPayloadDamaged (4).
  if (block_failed) return kExitCorrupted;
  return payload_failed ? kExitPayloadDamaged : 0;
}

int ShowPackageInfo(TVXArchiveFile& archive, OutputLine out) {
  Say(out, {"Program:   ", PrintableText(archive.ProgramName())});
  const WideString version = archive.Config->GetPlain("version");
  if (!version.empty()) Say(out, {"Version:   ", PrintableText(version)});

  std::string languages;
  if (const auto* list = gLanguages.GetLanguages()) {
    for (const auto& language : *list) {
      AppendPieces(languages, {std::string_view(languages.empty() ? "" : ", "),
                               PrintableText(Utf8ToWide(language->FCode)), " (",
                               PrintableText(language->FDisplayName), ")"});
    }
  }
  Say(out, {"Languages: ", languages.empty() ? std::string_view("none") : languages});

  uint64_t package_size = 0;
  // If the file cannot be opened or measured, the size stays 0 and the exit code is not affected.
  if (auto file = platform::OpenForReading(archive.FileName())) {
    if (const auto size = (*file)->Size()) package_size = static_cast<uint64_t>(*size);
  }
  Say(out, {"Package:   ", package_size, " ", Noun(package_size, "byte", "bytes")});
  const int zip_index = archive.Container->IndexOf(kZipBlock);
  // Comes from the container's block list, so it is known even when the archive inside cannot be
  // opened; without the block it is 0.
  const uint64_t packed =
      zip_index < 0 ? 0 : static_cast<uint64_t>(archive.Container->Blocks()[zip_index].DataSize);
  std::string payload = "Payload:   ";
  AppendPlural(payload, packed, "byte", "bytes");
  // Kept for the end, so that an unreadable payload still gets its packed size and the site
  // printed before kExitCheckFailed is returned.
  const bool readable = archive.EnsureZipOpen();
  if (!readable) {
    Say(out, {payload, ", cannot be read"});
  } else {
    uint64_t unpacked = 0;
    const zip::ZipReader& zip = archive.Zip->Reader;
    for (size_t i = 0; i < zip.size(); ++i) unpacked += zip.entry(i).size;
    Say(out, {payload, ", ", unpacked, " unpacked"});
    Say(out, {"Entries:   ", archive.Zip->Reader.size()});
  }
  Say(out, {"Site:      http://", SiteBase()});
  return readable ? 0 : kExitCheckFailed;
}

int RunPackageCommand(const SetupCommandLine& command_line) {
  // A failed start-up has already said why, so its code is passed on as it is. Past this point
  // gArchiveFile holds an opened package.
  const int startup = RunConsoleStartup(command_line.Language);
  if (startup != 0) return startup;
  const auto out = [](const WideString& line) { platform::WriteOutputLine(line); };
  switch (command_line.Command) {
    case SetupCommand::kList: return ListPayload(*gArchiveFile, out);
    case SetupCommand::kVerify: return VerifyPackage(*gArchiveFile, out);
    case SetupCommand::kInfo: return ShowPackageInfo(*gArchiveFile, out);
    default: return kExitUsage;
  }
}

}  // namespace sfx
