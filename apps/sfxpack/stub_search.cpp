#include "stub_search.h"

#include <optional>

#include "platform/directory.h"
#include "platform/file.h"

namespace sfx::pack {
namespace {

// True when `path` is a stub to try: an entry that is not a link (ReadStub reports whatever is
// wrong with it), or a link whose target opens.
bool HoldsStub(const WideString& path) {
  const auto kind = platform::ExamineEntry(path);
  if (!kind || !*kind) return false;
  if (**kind != platform::EntryKind::kLink) return true;
  return platform::OpenForReading(path).ok();
}

}  // namespace

std::u16string_view StubFileName(StubTarget target) {
  return target == StubTarget::kWindows ? u"sfx-setup.exe" : u"sfx-setup";
}

std::vector<WideString> StubFolders(const WideString& exe_folder) {
  std::vector<WideString> folders = {exe_folder};
  // The folder above: exe_folder without its last part ("/usr/bin/" -> "/usr/").
  size_t end = exe_folder.size();
  if (end > 0 && platform::IsPathSeparator(exe_folder[end - 1])) --end;
  while (end > 0 && !platform::IsPathSeparator(exe_folder[end - 1])) --end;
  if (end > 0) {
    const WideString sep(1, platform::kPathSeparator);
    folders.push_back(exe_folder.substr(0, end) + u"share" + sep + u"sfxkit" + sep);
  }
  return folders;
}

Result<WideString> FindStub(StubTarget target, const std::vector<WideString>& folders) {
  const std::u16string_view name = StubFileName(target);
  std::string looked;
  for (size_t i = 0; i < folders.size(); ++i) {
    const WideString path = folders[i] + WideString(name);
    if (HoldsStub(path)) return path;
    if (i > 0) looked += i + 1 == folders.size() ? " and " : ", ";
    looked += WideToUtf8(path);
  }
  const bool windows = target == StubTarget::kWindows;
  return Result<WideString>::Failure(
      std::string("build: no ") + (windows ? "Windows" : "POSIX") + " stub (" +
      WideToUtf8(WideString(name)) + "): looked for " + looked + "; name one with --stub <file> (" +
      (windows ? "bash scripts/build.sh windows makes build-win/apps/sfx-setup/sfx-setup.exe), "
                 "or make a package for Linux with --target posix"
               : "bash scripts/build.sh native makes build/apps/sfx-setup/sfx-setup)"));
}

}  // namespace sfx::pack
