#include "payload_folder.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/free_text.h"
#include "extract/entry_names.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/program.h"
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
    case platform::EntryKind::kFolder: break;
  }
  // A POSIX name may hold a backslash; on Windows it would separate two folders.
  if (name.find('\\') != std::string::npos) {
    return "the name " + Quoted(name) + " holds a backslash, which Windows reads as a folder " +
           "separator";
  }
  // The installer refuses exactly these names, so they are refused before they are packed.
  std::vector<WideString> parts;
  switch (extract::SplitEntryName(Utf8ToWide(archive_name), &parts)) {
    case StatusCode::kOk: return {};
    case StatusCode::kReservedName:
      return "Windows cannot create a file or folder named " + Quoted(name) +
             " (a device name, a control or reserved character, or a trailing dot or blank)";
    case StatusCode::kLockName:
      return "the name " + Quoted(name) +
             " is taken by the file through which the installer locks the destination folder";
    default:
      return "Windows cannot create a file or folder named " + Quoted(name) +
             " (':' separates a drive or a stream)";
  }
}

// A file or folder to pack, found by the walk.
struct PayloadItem {
  std::string archive_name;  // its path in the zip; a folder's ends in '/'
  WideString path;
  bool folder = false;
  uint64_t size = 0;
  zip::ZipItemInfo info;
};

// Finds everything under the payload folder and checks it before anything is packed.
class PayloadWalk {
 public:
  PayloadWalk(const PayloadOptions& options, const WideString& output)
      : options_(options), output_(output) {}

  // Adds the entries of `folder`, whose path inside the zip is `prefix` ("" for the payload
  // folder itself, else ending in '/'), and of the folders below it.
  Status AddFolder(const WideString& folder, const std::string& prefix) {
    auto listing = platform::ListFolder(folder);
    if (!listing) return listing.status();
    std::vector<std::pair<std::string, platform::FolderEntry>> entries;
    entries.reserve(listing->size());
    for (auto& entry : *listing) entries.emplace_back(WideToUtf8(entry.name), std::move(entry));
    // Sorted so that the first failure, and the names a clash reports, do not depend on the
    // listing's order either.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (Status s = CheckCaseClashes(folder, entries); !s) return s;

    const WideString folder_path = platform::AddTrailingBackslash(folder);
    for (const auto& [name, entry] : entries) {
      PayloadItem item;
      item.path = folder_path + entry.name;
      item.archive_name = prefix + name;
      if (const std::string problem = NameProblem(entry, name, item.archive_name);
          !problem.empty()) {
        return Status::Failure(WideToUtf8(item.path) + ": " + problem);
      }
      int64_t modified = entry.modified.seconds;
      if (options_.newest_time && modified > *options_.newest_time) {
        modified = *options_.newest_time;
      }
      item.info = zip::ZipItemInfo{modified, NormalizedMode(entry.permissions)};
      item.folder = entry.kind == platform::EntryKind::kFolder;
      if (item.folder) {
        item.archive_name += '/';
        const WideString path = item.path;
        const std::string archive_name = item.archive_name;
        items_.push_back(std::move(item));
        if (Status s = AddFolder(path, archive_name); !s) return s;
      } else {
        if (Status s = CheckNotOutput(item.path); !s) return s;
        item.size = entry.size;
        bytes_ += entry.size;
        ++files_;
        items_.push_back(std::move(item));
      }
    }
    return Status::Ok();
  }

  // Writes what was found, in the order of the names in the zip.
  Status WriteTo(zip::ZipWriter& writer) {
    std::sort(items_.begin(), items_.end(),
              [](const auto& a, const auto& b) { return a.archive_name < b.archive_name; });
    ProgressMeter* meter = options_.meter;
    if (meter != nullptr) meter->StartStage("packing", files_, bytes_);
    for (const PayloadItem& item : items_) {
      if (item.folder) {
        if (Status s = writer.AddDirectory(item.archive_name, item.info); !s) {
          return Status::Failure(WideToUtf8(item.path) + ": " + s.message());
        }
        continue;
      }
      auto file = platform::OpenForReading(item.path);
      if (!file) return file.status();
      const CountingFile counted(**file, meter);
      if (Status s = writer.AddFile(item.archive_name, counted, item.info); !s) {
        return Status::Failure(WideToUtf8(item.path) + ": " + s.message());
      }
      if (meter != nullptr) meter->AddFile();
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
      const auto [it, added] = folded.emplace(extract::FoldNameCase(entry.name), &name);
      if (!added) {
        return Status::Failure(WideToUtf8(folder) + ": " + Quoted(*it->second) + " and " +
                               Quoted(name) +
                               " differ only in letter case; Windows would keep one of them");
      }
    }
    return Status::Ok();
  }

  // The package would replace the file it packs: a second name of the output in the folder.
  Status CheckNotOutput(const WideString& path) const {
    if (!options_.output_identity) return Status::Ok();
    auto file = platform::IdentifyFile(path);
    if (!file) return file.status();
    if (*file && (*file)->identity == *options_.output_identity) {
      return Status::Failure(WideToUtf8(output_) + ": is the same file as " + WideToUtf8(path) +
                             " in the payload folder; the package would replace one of its own "
                             "inputs");
    }
    return Status::Ok();
  }

  const PayloadOptions& options_;
  const WideString& output_;
  std::vector<PayloadItem> items_;
  size_t files_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace

uint32_t NormalizedMode(uint32_t mode) {
  // Only the owner's bits are kept as they are: the umask decides the others', so they would
  // make two builds of the same tree differ.
  uint32_t normalized = mode & 0700;
  if ((mode & 0400) != 0) normalized |= 0044;
  if ((mode & 0100) != 0) normalized |= 0011;
  return normalized;
}

Result<std::unique_ptr<platform::ScratchFile>> ZipPayloadFolder(const WideString& folder,
                                                                const WideString& output,
                                                                const PayloadOptions& options) {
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
  PayloadWalk walk(options, output);
  if (Status s = walk.AddFolder(folder, std::string()); !s) return s;
  if (walk.files() == 0) {
    return Status::Failure(WideToUtf8(folder) + ": the payload folder holds no file");
  }
  auto scratch = platform::CreateScratchFile(output);
  if (!scratch) return scratch.status();
  platform::ScratchFile& zip_file = **scratch;
  zip::ZipWriter writer(
      [&zip_file](const void* data, size_t size) { return zip_file.Write(data, size); });
  if (Status s = walk.WriteTo(writer); !s) return s;
  if (Status s = writer.Finish(); !s) return s;
  return std::move(*scratch);
}

}  // namespace sfx::pack
