#include "payload_folder.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/helpers.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "zip/entry_names.h"
#include "zip/zip_writer.h"

namespace sfx::pack {
namespace {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Why an entry cannot be packed as it is; empty when it can. `archive_name` is its path inside
// the zip; the folders above it have passed already, so a refusal is about its own name.
std::string NameProblem(const platform::FolderEntry& entry, const std::string& name,
                        const std::string& archive_name) {
  switch (entry.kind) {
    case platform::EntryKind::kLink:
      // The installer never creates links, so none is packed.
      return "is a symbolic link or junction; links are not packed";
    case platform::EntryKind::kOther:
      return "is neither a file nor a folder (a device, pipe or socket)";
    case platform::EntryKind::kFile:
    case platform::EntryKind::kFolder:
      break;
  }
  // A POSIX name may hold a backslash; on Windows it would separate two folders.
  if (name.find('\\') != std::string::npos) {
    return "the name " + Quoted(name) + " holds a backslash, which Windows reads as a folder " +
           "separator";
  }
  // The installer refuses exactly these names, so they are refused before they are packed.
  std::vector<WideString> parts;
  switch (zip::SplitEntryName(Utf8ToWide(archive_name), &parts)) {
    case zip::ZipError::kOk:
      return {};
    case zip::ZipError::kReservedName:
      return "Windows cannot create a file or folder named " + Quoted(name) +
             " (a device name, a control or reserved character, or a trailing dot or blank)";
    default:
      return "Windows cannot create a file or folder named " + Quoted(name) +
             " (':' separates a drive or a stream)";
  }
}

class PayloadWalk {
 public:
  explicit PayloadWalk(zip::ZipWriter& writer) : writer_(writer) {}

  // Adds the entries of `folder`, whose path inside the zip is `prefix` ("" for the payload
  // folder itself, else ending in '/'), and of the folders below it.
  Status AddFolder(const WideString& folder, const std::string& prefix) {
    auto listing = platform::ListFolder(folder);
    if (!listing) return listing.status();
    std::vector<std::pair<std::string, platform::FolderEntry>> entries;
    entries.reserve(listing->size());
    for (auto& entry : *listing) entries.emplace_back(WideToUtf8(entry.name), std::move(entry));
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (Status s = CheckCaseClashes(folder, entries); !s) return s;

    const WideString folder_path = AddTrailingBackslash(folder);
    for (const auto& [name, entry] : entries) {
      const WideString path = folder_path + entry.name;
      const std::string archive_name = prefix + name;
      if (const std::string problem = NameProblem(entry, name, archive_name); !problem.empty()) {
        return Status::Failure(WideToUtf8(path) + ": " + problem);
      }
      const zip::ZipItemInfo info{entry.modified.seconds, entry.permissions};
      if (entry.kind == platform::EntryKind::kFolder) {
        if (Status s = writer_.AddDirectory(archive_name + "/", info); !s) {
          return Status::Failure(WideToUtf8(path) + ": " + s.message());
        }
        if (Status s = AddFolder(path, archive_name + "/"); !s) return s;
        continue;
      }
      auto file = platform::OpenForReading(path);
      if (!file) return file.status();
      if (Status s = writer_.AddFile(archive_name, **file, info); !s) {
        return Status::Failure(WideToUtf8(path) + ": " + s.message());
      }
      ++files_;
    }
    return Status::Ok();
  }

  size_t files() const { return files_; }

 private:
  // Windows keeps one entry for names that differ only in case: the second would overwrite the
  // first on installation.
  static Status CheckCaseClashes(
      const WideString& folder,
      const std::vector<std::pair<std::string, platform::FolderEntry>>& entries) {
    std::map<WideString, const std::string*> folded;
    for (const auto& [name, entry] : entries) {
      const auto [it, added] = folded.emplace(zip::FoldNameCase(entry.name), &name);
      if (!added) {
        return Status::Failure(WideToUtf8(folder) + ": " + Quoted(*it->second) + " and " +
                               Quoted(name) +
                               " differ only in letter case; Windows would keep one of them");
      }
    }
    return Status::Ok();
  }

  zip::ZipWriter& writer_;
  size_t files_ = 0;
};

}  // namespace

Result<std::unique_ptr<platform::ScratchFile>> ZipPayloadFolder(const WideString& folder,
                                                                const WideString& output) {
  // The folder is listed before the scratch file exists, so that a missing payload fails first.
  auto listing = platform::ListFolder(folder);
  if (!listing) return listing.status();
  // Written into the folder it packs, a package would carry the one it replaces. Compared as
  // the system resolves both, so that neither a link nor another spelling hides it.
  auto inside = platform::LiesInFolder(output, folder);
  if (!inside) return inside.status();
  if (*inside) {
    return Status::Failure(WideToUtf8(output) + ": lies inside the payload folder " +
                           WideToUtf8(folder));
  }
  auto scratch = platform::CreateScratchFile(output);
  if (!scratch) return scratch.status();
  platform::ScratchFile& zip_file = **scratch;
  zip::ZipWriter writer(
      [&zip_file](const void* data, size_t size) { return zip_file.Write(data, size); });
  PayloadWalk walk(writer);
  if (Status s = walk.AddFolder(folder, std::string()); !s) return s;
  if (walk.files() == 0) {
    return Status::Failure(WideToUtf8(folder) + ": the payload folder holds no file");
  }
  if (Status s = writer.Finish(); !s) return s;
  return std::move(*scratch);
}

}  // namespace sfx::pack
