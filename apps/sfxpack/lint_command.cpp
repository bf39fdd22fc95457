// lint: the checks of package_lint.h on a finished package, block by block.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "package/container_file.h"
#include "package/container_format.h"
#include "package_lint.h"
#include "sfxpack.h"

namespace sfx::pack {

// Gathers the package's blocks into a LintInput, has LintPackage judge them and prints the
// findings to console.out. The exit code tells the outcomes apart: kExitOk without findings,
// kExitFailure with some, kExitUnreadable when the package or a block cannot be read.
int RunLint(const std::vector<WideString>& args, const Console& console) {
  if (ShowHelp(args, "lint", console)) return kExitOk;
  if (args.size() != 1 || args[0].starts_with(u"-")) {
    return ReportUsageError(console, "lint", "lint takes one package");
  }
  const WideString& path = args[0];
  const std::string package = WideToUtf8(path);
  TVXContainerFile container;
  if (const Status opened = container.Open(path); !opened) {
    ReportError(console,
                opened.message().empty() ? package + ": no container found" : opened.message());
    return kExitUnreadable;
  }
  // A block that is there but cannot be read stops the check: what it would say is unknown.
  const auto read = [&](std::string_view name) -> Result<std::optional<std::string>> {
    // An absent block is an empty optional, not a failure, so that a package without a logo
    // differs from one whose logo block is empty.
    if (container.IndexOf(name) < 0) return std::optional<std::string>();
    SFX_ASSIGN_OR_RETURN(std::string data, container.GetStream(name));
    return std::optional<std::string>(std::move(data));
  };
  LintInput input;
  input.package_path = path;
  // The lambda lets the first failed read leave with its Status, while RunLint itself returns an
  // exit code.
  Status status = [&]() -> Status {
    SFX_ASSIGN_OR_RETURN(const std::optional<std::string> config, read(container::kConfigBlock));
    // A missing configuration block is passed on as empty text, just like an empty one.
    input.config = config.value_or(std::string());
    input.config_name = package + ": " + std::string(container::kConfigBlock);
    SFX_ASSIGN_OR_RETURN(input.pack, read(container::kLanguagePackBlock));
    input.pack_name = package + ": " + std::string(container::kLanguagePackBlock);
    SFX_ASSIGN_OR_RETURN(input.logo, read(container::kLogoBlock));
    input.logo_name = package + ": " + std::string(container::kLogoBlock);
    // Descriptions are listed by their code, the rest of the block's name after the prefix; their
    // contents are not read.
    for (const TVXArchiveBlock& block : container.Blocks()) {
      if (!block.Name.starts_with(container::kDescriptionBlockPrefix)) continue;
      input.descriptions.push_back({block.Name.substr(container::kDescriptionBlockPrefix.size()),
                                    package + ": " + block.Name});
    }
    return Status::Ok();
  }();
  if (!status) {
    ReportError(console, status.message());
    return kExitUnreadable;
  }
  const std::vector<std::string> findings = LintPackage(input, kStandardPack);
  for (const std::string& finding : findings) {
    std::fprintf(console.out, "%s\n", finding.c_str());
  }
  return findings.empty() ? kExitOk : kExitFailure;
}

}  // namespace sfx::pack
