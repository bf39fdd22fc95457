// Fuzz target of a whole unattended install: the input is the payload zip of a package, which
// is installed into a fresh folder with the web service unreachable. Whatever the payload, the
// install ends with one of its exit codes, writes nothing outside its folder, and leaves no
// temporary file behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "extract/temporary_names.h"
#include "setup/archive_file.h"
#include "setup/unattended.h"
#include "support/package_builder.h"
#include "web/request.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Abort(const std::string& problem) {
  std::fprintf(stderr, "%s\n", problem.c_str());
  std::abort();
}

// Fails the run for anything in `root` but the package and the install folder, and for a
// temporary file of an extraction anywhere below the install folder.
void CheckFolder(const fs::path& root, const fs::path& out) {
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "setup.exe" && name != "out") Abort("written outside the install folder: " + name);
  }
  std::error_code error;
  if (!fs::exists(out, error)) return;
  for (auto it = fs::recursive_directory_iterator(out, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::u16string name = it->path().filename().u16string();
    if (sfx::extract::ParseTemporaryName(sfx::WideString(name.begin(), name.end()))) {
      Abort("temporary file left: " + it->path().string());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  sfx::fixtures::PackageBuilder package;
  package.Raw("MZ stub").PadTo(512).Header().AddBlock("config", "archive_id=7");
  package.AddBlock("zip", payload, sfx::fixtures::BlockOptions{.flag_byte = 0x01, .key = 0});

  const sfx::fixtures::ScratchDir scratch;
  sfx::TVXArchiveFile archive;
  if (!archive.Open(scratch.Write("setup.exe", package.bytes()))) Abort("the package did not open");
  // Every request of the package check fails as an unreachable service would.
  archive.Transport = [](const sfx::platform::HttpPostRequest&) {
    return sfx::Result<std::string>::Failure("cannot connect to the service");
  };
  sfx::UnattendedIo io;
  io.Message = [](const sfx::WideString&) {};
  io.Interrupted = [] { return false; };
  const int code = sfx::RunUnattended(archive, scratch.PathOf("out"), io);
  switch (code) {
    case sfx::kExitInstalled:
    case sfx::kExitCheckFailed:
    case sfx::kExitPayloadDamaged:
    case sfx::kExitExtractFailed: break;
    default: Abort("unexpected exit code " + std::to_string(code));
  }
  const fs::path out(sfx::WideToUtf8(scratch.PathOf("out")));
  CheckFolder(out.parent_path(), out);
  return 0;
}
