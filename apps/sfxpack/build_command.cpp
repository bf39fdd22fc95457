// build: stub + configuration + resources + payload (a ready zip or a folder) -> package.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "branding.h"
#include "config_file.h"
#include "package/container_format.h"
#include "package/container_writer.h"
#include "package_lint.h"
#include "payload_folder.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "progress_meter.h"
#include "sfxpack.h"
#include "standard_pack.h"
#include "stub_image.h"
#include "stub_search.h"
#include "suggest.h"

namespace sfx::pack {
namespace {

// Configuration, language packs, logos and descriptions are read whole; nothing sensible is
// that large, and the stub loads them into memory too.
constexpr int64_t kMaxResourceSize = 64 * 1024 * 1024;
// The container header must start within the first 8 MiB, so the stub cannot be larger.
constexpr int64_t kMaxStubSize = container::kMaxHeaderOffset;
// The zip end-of-central-directory record: 22 bytes plus a comment of up to 65,535 bytes.
constexpr int64_t kEndRecordSearch = 22 + 65535;

struct Description {
  std::string code;
  WideString path;
};

struct BuildOptions {
  WideString output;
  WideString stub;
  WideString zip;
  WideString payload;  // a folder to pack, instead of a ready zip
  WideString config;
  WideString lpk;
  std::optional<std::string> languages;  // --languages: codes of the standard pack to store
  std::vector<std::pair<std::string, std::string>> settings;  // --set key=value, in order
  bool no_lpk = false;
  bool quiet = false;
  bool help = false;
  bool strict = false;               // the checks' warnings fail the build
  std::optional<StubTarget> target;  // --target; without it (and without --stub), Windows
  WideString icon;
  std::vector<std::pair<std::string, std::string>> version_info;  // --version-info, in order
  WideString logo;
  std::vector<Description> descriptions;
};

// A language code as it appears in block names: "desc_" + code.
bool IsValidLanguageCode(std::string_view code) {
  if (code.empty() || code.size() > 16) return false;
  for (const char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// "key=value" from the value of `option` (--set, --version-info) into `pairs`. Returns a
// message on a mistake.
std::string AddKeyValue(std::string_view option, const WideString& value,
                        std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::string setting = WideToUtf8(value);
  const size_t eq = setting.find('=');
  if (eq == std::string::npos || eq == 0) {
    return "build: " + std::string(option) + " takes <key>=<value>, not '" + setting + "'";
  }
  pairs.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
  return {};
}

// "code=file" from the value of --desc. Returns a message on a mistake.
std::string AddDescription(const WideString& value, std::vector<Description>& descriptions) {
  const size_t eq = value.find(u'=');
  if (eq == WideString::npos || eq + 1 == value.size()) {
    return "build: --desc takes <code>=<file>, not '" + WideToUtf8(value) + "'";
  }
  Description description{WideToUtf8(value.substr(0, eq)), value.substr(eq + 1)};
  if (!IsValidLanguageCode(description.code)) {
    return "build: --desc: '" + description.code +
           "' is not a language code (letters, digits, '-' and '_', at most 16)";
  }
  for (const auto& existing : descriptions) {
    if (existing.code == description.code) {
      return "build: --desc: two descriptions for '" + description.code + "'";
    }
  }
  descriptions.push_back(std::move(description));
  return {};
}

// The value of --target. Returns a message on a mistake.
std::string SetTarget(const WideString& value, std::optional<StubTarget>& target) {
  if (target) return "build: --target given twice";
  if (value == u"windows") {
    target = StubTarget::kWindows;
  } else if (value == u"posix") {
    target = StubTarget::kPosix;
  } else {
    return "build: --target takes windows or posix, not '" + WideToUtf8(value) + "'";
  }
  return {};
}

// The option that names a single file, or nullptr.
WideString* FileOption(const WideString& arg, BuildOptions& options) {
  if (arg == u"-o") return &options.output;
  if (arg == u"--stub") return &options.stub;
  if (arg == u"--zip") return &options.zip;
  if (arg == u"--payload") return &options.payload;
  if (arg == u"--config") return &options.config;
  if (arg == u"--lpk") return &options.lpk;
  if (arg == u"--logo") return &options.logo;
  if (arg == u"--icon") return &options.icon;
  return nullptr;
}

// The message for an argument that is no option of build, with the option it may have meant.
std::string UnknownOption(const std::string& arg) {
  static constexpr std::string_view kOptions[] = {
      "-o",      "--payload", "--zip",      "--config", "--set",  "--target",       "--stub",
      "--lpk",   "--no-lpk",  "--logo",     "--desc",   "--icon", "--version-info", "--strict",
      "--quiet", "--help",    "--languages"};
  std::string message = "build: unknown option '" + arg + "'";
  if (!arg.starts_with('-')) {
    return message + "; options start with '-' (values follow their options)";
  }
  if (const std::string nearest = NearestName(arg, kOptions); !nearest.empty()) {
    message += "; did you mean '" + nearest + "'?";
  }
  return message;
}

// The options that must or must not come together. Returns a message on a mistake.
std::string CheckBuildOptions(const BuildOptions& options) {
  if (options.output.empty()) return "build: -o <out> is required";
  // Packages go to files only: "-" is not taken as a file name either, as it would surprise
  // whoever meant standard output.
  if (options.output == u"-") {
    return "build: -o -: the package cannot go to standard output; name a file (./- for a "
           "file named '-')";
  }
  if (!options.zip.empty() && !options.payload.empty()) {
    return "build: --payload and --zip exclude each other";
  }
  if (options.zip.empty() && options.payload.empty()) {
    return "build: --payload <dir> or --zip <file> is required";
  }
  if (options.config.empty() && options.settings.empty()) {
    return "build: the package needs its settings: --config <file>, --set <key>=<value> or "
           "both (--set program_name=<name> is the least)";
  }
  if (!options.lpk.empty() && options.no_lpk) {
    return "build: --lpk and --no-lpk exclude each other";
  }
  if (options.languages && (!options.lpk.empty() || options.no_lpk)) {
    return "build: --languages picks from the standard pack; it excludes --lpk and --no-lpk";
  }
  return {};
}

// Parses the arguments after "build". Returns a message on a command-line mistake.
std::string ParseBuildArgs(const std::vector<WideString>& args, BuildOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const WideString& arg = args[i];
    if (arg == u"--no-lpk") {
      options.no_lpk = true;
      continue;
    }
    if (arg == u"--quiet" || arg == u"-q") {
      options.quiet = true;
      continue;
    }
    if (arg == u"--strict") {
      options.strict = true;
      continue;
    }
    if (arg == u"--help" || arg == u"-h") {
      options.help = true;
      return {};  // whatever else is given
    }
    WideString* file = FileOption(arg, options);
    if (file == nullptr && arg != u"--desc" && arg != u"--set" && arg != u"--version-info" &&
        arg != u"--target" && arg != u"--languages") {
      return UnknownOption(WideToUtf8(arg));
    }
    if (i + 1 >= args.size()) return "build: " + WideToUtf8(arg) + " needs a value";
    const WideString& value = args[++i];
    std::string mistake;
    if (arg == u"--set") {
      mistake = AddKeyValue("--set", value, options.settings);
    } else if (arg == u"--version-info") {
      mistake = AddKeyValue("--version-info", value, options.version_info);
    } else if (arg == u"--desc") {
      mistake = AddDescription(value, options.descriptions);
    } else if (arg == u"--target") {
      mistake = SetTarget(value, options.target);
    } else if (arg == u"--languages") {
      if (options.languages) mistake = "build: --languages given twice";
      options.languages = WideToUtf8(value);
    } else if (!file->empty()) {
      mistake = "build: " + WideToUtf8(arg) + " given twice";
    } else {
      *file = value;
    }
    if (!mistake.empty()) return mistake;
  }
  return CheckBuildOptions(options);
}

// Reads a file that becomes a block; a block cannot be empty.
Result<std::string> ReadBlockFile(const WideString& path) {
  auto data = platform::ReadWholeFile(path, kMaxResourceSize);
  if (data && data->empty()) {
    return Result<std::string>::Failure(WideToUtf8(path) + ": the file is empty");
  }
  return data;
}

// A light check that catches the wrong file given: the end-of-central-directory record must be
// in the last 65,557 bytes. The stub's zip reader does the real checking.
Status CheckLooksLikeZip(const platform::RandomAccessFile& zip, const WideString& path) {
  auto size = zip.Size();
  if (!size) return size.status();
  const int64_t tail_size = std::min<int64_t>(*size, kEndRecordSearch);
  std::string tail(static_cast<size_t>(tail_size), '\0');
  auto read = zip.ReadAt(*size - tail_size, tail.data(), tail.size());
  if (!read) return read.status();
  tail.resize(*read);
  if (tail.size() < 22 || tail.rfind(std::string_view("PK\x05\x06", 4)) == std::string::npos) {
    return Status::Failure(WideToUtf8(path) +
                           ": not a zip archive (no end-of-central-directory record)");
  }
  return Status::Ok();
}

Status CheckLooksLikeBitmap(std::string_view data, const WideString& path) {
  if (data.size() < 26 || data.substr(0, 2) != "BM") {
    return Status::Failure(WideToUtf8(path) + ": not a BMP picture (no \"BM\" header)");
  }
  return Status::Ok();
}

// SOURCE_DATE_EPOCH, when set and not empty: a count of seconds since 1970.
Result<std::optional<int64_t>> SourceDateEpoch() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr || *value == '\0') return std::optional<int64_t>();
  int64_t seconds = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || seconds > (INT64_MAX - 9) / 10) {
      return Result<std::optional<int64_t>>::Failure(
          std::string("SOURCE_DATE_EPOCH: '") + value +
          "' is not a count of seconds since 1970 (digits only)");
    }
    seconds = seconds * 10 + (*c - '0');
  }
  return std::optional<int64_t>(seconds);
}

// The payload as AddZip reads it, twice: once for its CRC, then to copy it. The meter shows
// the two passes as two stages.
class PayloadPasses : public platform::RandomAccessFile {
 public:
  PayloadPasses(const platform::RandomAccessFile& zip, int64_t size, ProgressMeter& meter)
      : zip_(zip), size_(static_cast<uint64_t>(size)), meter_(meter) {
    meter_.StartStage("checking", 0, size_);
  }
  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    auto read = zip_.ReadAt(offset, buffer, size);
    if (!read) return read;
    const uint64_t before = read_;
    read_ += *read;
    if (before < size_ && read_ >= size_) {
      meter_.AddBytes(size_ - before);
      meter_.StartStage("writing", 0, size_);
      meter_.AddBytes(read_ - size_);
    } else {
      meter_.AddBytes(*read);
    }
    return read;
  }
  Result<int64_t> Size() const override { return zip_.Size(); }

 private:
  const platform::RandomAccessFile& zip_;
  uint64_t size_;
  ProgressMeter& meter_;
  mutable uint64_t read_ = 0;
};

// The stub as it goes into the package: with the publisher's icon and version resource when
// they are given. Only the Windows stub has resources.
Result<std::string> BrandedStub(const BuildOptions& options, std::string stub) {
  if (options.icon.empty() && options.version_info.empty()) return stub;
  Branding branding;
  if (!options.icon.empty()) {
    auto file = ReadBlockFile(options.icon);
    if (!file) return file.status();
    auto images = ParseIconFile(*file);
    if (!images) return Status::Failure(WideToUtf8(options.icon) + ": " + images.message());
    branding.icon = std::move(*images);
  }
  if (!options.version_info.empty()) {
    auto version = VersionResource(options.version_info);
    if (!version) return Status::Failure("--version-info: " + version.message());
    branding.version = std::move(*version);
  }
  if (!stub.starts_with("MZ")) {
    return Status::Failure(WideToUtf8(options.stub) +
                           ": --icon and --version-info need the Windows stub (sfx-setup.exe); "
                           "this program has no resources");
  }
  auto branded = ApplyBranding(stub, branding);
  if (!branded) {
    return Status::Failure(WideToUtf8(options.stub) +
                           ": cannot rebuild its resources: " + branded.message());
  }
  return branded;
}

// A stub named with --stub must be for the system --target names, when it names one.
Status CheckStubTarget(const BuildOptions& options, std::string_view stub) {
  if (!options.target) return Status::Ok();
  const bool windows = stub.starts_with("MZ");
  if (windows == (*options.target == StubTarget::kWindows)) return Status::Ok();
  return Status::Failure(WideToUtf8(options.stub) + ": is the " + (windows ? "Windows" : "POSIX") +
                         " stub, but --target is " + (windows ? "posix" : "windows"));
}

// The configuration block: the file given, with the --set entries written into it.
Result<std::string> ReadConfiguration(const BuildOptions& options) {
  std::string config;
  if (!options.config.empty()) {
    SFX_ASSIGN_OR_RETURN(config, ReadBlockFile(options.config));
  }
  const std::string config_name =
      options.config.empty() ? std::string("--set") : WideToUtf8(options.config);
  if (!options.settings.empty()) {
    if (!config.empty()) {
      // The entries are read back as the stub reads them; report a bad file before rewriting.
      SFX_RETURN_IF_ERROR(CheckConfiguration(config, config_name));
    }
    auto rewritten = ConfigurationWithEntries(config, options.settings);
    if (!rewritten) return Status::Failure(config_name + ": " + rewritten.message());
    config = std::move(*rewritten);
  }
  SFX_RETURN_IF_ERROR(CheckConfiguration(config, config_name));
  return config;
}

// The language pack block: the standard pack, the file given, or none (empty).
Result<std::string> ReadLanguagePack(const BuildOptions& options) {
  if (options.no_lpk) return std::string();
  if (options.languages) return StandardPackWith(*options.languages);
  if (options.lpk.empty()) return StandardPack();
  SFX_ASSIGN_OR_RETURN(std::string pack, ReadBlockFile(options.lpk));
  SFX_RETURN_IF_ERROR(CheckLanguagePack(pack, WideToUtf8(options.lpk)));
  return pack;
}

// The logo block, or none (empty).
Result<std::string> ReadLogo(const BuildOptions& options) {
  if (options.logo.empty()) return std::string();
  Result<std::string> logo = ReadBlockFile(options.logo);
  if (logo) SFX_RETURN_IF_ERROR(CheckLooksLikeBitmap(*logo, options.logo));
  return logo;
}

using NamedBlocks = std::vector<std::pair<std::string, std::string>>;

// The description blocks, named by their language codes.
Result<NamedBlocks> ReadDescriptions(const BuildOptions& options) {
  NamedBlocks blocks;
  for (const auto& description : options.descriptions) {
    SFX_ASSIGN_OR_RETURN(std::string data, ReadBlockFile(description.path));
    blocks.emplace_back(std::string(container::kDescriptionBlockPrefix) + description.code,
                        std::move(data));
  }
  return blocks;
}

// A package written over one of its own inputs would replace it. Compared by what the paths
// lead to, so that neither another spelling, nor a link, nor a second hard link hides it; the
// files of a payload folder are compared as it is walked. `output` is the existing output file.
Status CheckOutputIsNoInput(const BuildOptions& options, const platform::IdentifiedFile& output) {
  std::vector<std::pair<std::string, const WideString*>> inputs = {
      {"--stub", &options.stub}, {"--zip", &options.zip},   {"--config", &options.config},
      {"--lpk", &options.lpk},   {"--logo", &options.logo}, {"--icon", &options.icon}};
  std::vector<std::string> desc_options;
  desc_options.reserve(options.descriptions.size());
  for (const auto& description : options.descriptions) {
    desc_options.push_back("--desc " + description.code + "=");
    inputs.emplace_back(desc_options.back(), &description.path);
  }
  for (const auto& [option, path] : inputs) {
    if (path->empty()) continue;
    // An input that cannot be examined fails when it is read, with its own message.
    const auto input = platform::IdentifyFile(*path);
    if (input && *input && (*input)->identity == output.identity) {
      const char* separator = option.ends_with('=') ? "" : " ";
      return Status::Failure(WideToUtf8(options.output) + ": is the same file as " + option +
                             separator + WideToUtf8(*path) +
                             "; the package would replace one of its own inputs");
    }
  }
  return Status::Ok();
}

// The payload zip: a ready zip, only glanced at, or the folder packed into a scratch file that
// lasts as long as the object. `output` is the existing output file, if any.
Result<std::unique_ptr<platform::RandomAccessFile>> OpenPayload(
    const BuildOptions& options, const std::optional<platform::IdentifiedFile>& output,
    ProgressMeter* meter) {
  if (!options.zip.empty()) {
    SFX_ASSIGN_OR_RETURN(std::unique_ptr<platform::RandomAccessFile> zip,
                         platform::OpenForReading(options.zip));
    SFX_RETURN_IF_ERROR(CheckLooksLikeZip(*zip, options.zip));
    return zip;
  }
  SFX_ASSIGN_OR_RETURN(const std::optional<int64_t> newest_time, SourceDateEpoch());
  PayloadOptions payload_options;
  payload_options.newest_time = newest_time;
  payload_options.meter = meter;
  // A file with a single name is in the folder only if that name is, which the walk checks
  // first; other names of it are looked for among the files.
  if (output && output->links > 1) payload_options.output_identity = output->identity;
  SFX_ASSIGN_OR_RETURN(std::unique_ptr<platform::ScratchFile> packed,
                       ZipPayloadFolder(options.payload, options.output, payload_options));
  return std::unique_ptr<platform::RandomAccessFile>(std::move(packed));
}

// Everything that goes into a package, read and checked.
struct PackageParts {
  std::string stub;
  std::string config;
  std::string lpk;   // empty: none
  std::string logo;  // empty: none
  NamedBlocks descriptions;
  std::unique_ptr<platform::RandomAccessFile> zip;
};

Status WritePackage(const BuildOptions& options, const PackageParts& parts, ProgressMeter* meter) {
  SFX_ASSIGN_OR_RETURN(std::unique_ptr<platform::OutputFile> output,
                       platform::CreateOutputFile(options.output));
  ContainerWriter writer(SinkToFile(*output));
  if (Status s = writer.Begin(parts.stub); !s) {
    return Status::Failure(WideToUtf8(options.stub) + ": " + s.message());
  }
  SFX_RETURN_IF_ERROR(writer.AddConfig(parts.config));
  if (!parts.lpk.empty()) {
    SFX_RETURN_IF_ERROR(writer.AddResource(container::kLanguagePackBlock, parts.lpk));
  }
  if (!parts.logo.empty()) {
    SFX_RETURN_IF_ERROR(writer.AddResource(container::kLogoBlock, parts.logo));
  }
  for (const auto& [name, data] : parts.descriptions) {
    SFX_RETURN_IF_ERROR(writer.AddResource(name, data));
  }
  SFX_ASSIGN_OR_RETURN(const int64_t zip_size, parts.zip->Size());
  std::optional<PayloadPasses> counted;
  if (meter != nullptr) counted.emplace(*parts.zip, zip_size, *meter);
  SFX_RETURN_IF_ERROR(writer.AddZip(counted ? *counted : *parts.zip));
  SFX_RETURN_IF_ERROR(writer.Finish());
  return output->Commit();
}

// The checks of lint on what goes into the package, each finding written as a warning; with
// --strict they fail the build before anything is written.
Status CheckParts(const BuildOptions& options, const PackageParts& parts, const Console& console) {
  LintInput input;
  input.config = parts.config;
  input.config_name = options.config.empty() ? std::string("--set") : WideToUtf8(options.config);
  for (const auto& [key, value] : options.settings) {
    input.entry_names.emplace_back(key, "--set " + key);
  }
  if (!options.no_lpk) {
    input.pack = parts.lpk;
    input.pack_name =
        options.lpk.empty() ? std::string("the standard language pack") : WideToUtf8(options.lpk);
  }
  if (!options.logo.empty()) {
    input.logo = parts.logo;
    input.logo_name = WideToUtf8(options.logo);
  }
  for (const auto& description : options.descriptions) {
    input.descriptions.push_back(
        {description.code, "--desc " + description.code + "=" + WideToUtf8(description.path)});
  }
  input.package_path = options.output;
  const std::vector<std::string> findings = LintPackage(input, kStandardPack);
  for (const std::string& finding : findings) {
    ReportError(console, (options.strict ? "error: " : "warning: ") + finding);
  }
  if (options.strict && !findings.empty()) {
    return Status::Failure("build: --strict: " + std::to_string(findings.size()) +
                           (findings.size() == 1 ? " warning" : " warnings") +
                           ", so no package was written");
  }
  return Status::Ok();
}

Status Build(const BuildOptions& options, ProgressMeter* meter, const Console& console) {
  // A package only ever replaces a regular file. Checked first, so that a wrong -o fails before
  // a payload is packed; the output file checks again when it is created and renamed.
  SFX_RETURN_IF_ERROR(platform::CheckReplaceableFile(options.output));
  SFX_ASSIGN_OR_RETURN(const std::optional<platform::IdentifiedFile> output,
                       platform::IdentifyFile(options.output));
  if (output) SFX_RETURN_IF_ERROR(CheckOutputIsNoInput(options, *output));
  // Everything is read and checked before the output is created; a folder is packed last,
  // once every cheaper input has passed.
  PackageParts parts;
  SFX_ASSIGN_OR_RETURN(std::string stub, ReadStub(options.stub, kMaxStubSize));
  SFX_RETURN_IF_ERROR(CheckStubTarget(options, stub));
  SFX_ASSIGN_OR_RETURN(parts.stub, BrandedStub(options, std::move(stub)));
  SFX_ASSIGN_OR_RETURN(parts.config, ReadConfiguration(options));
  SFX_ASSIGN_OR_RETURN(parts.lpk, ReadLanguagePack(options));
  SFX_ASSIGN_OR_RETURN(parts.logo, ReadLogo(options));
  SFX_ASSIGN_OR_RETURN(parts.descriptions, ReadDescriptions(options));
  SFX_RETURN_IF_ERROR(CheckParts(options, parts, console));
  SFX_ASSIGN_OR_RETURN(parts.zip, OpenPayload(options, output, meter));
  return WritePackage(options, parts, meter);
}

}  // namespace

int RunBuild(const std::vector<WideString>& args, const Environment& environment,
             const Console& console) {
  BuildOptions options;
  if (const std::string mistake = ParseBuildArgs(args, options); !mistake.empty()) {
    return ReportUsageError(console, "build", mistake);
  }
  if (options.help) {
    std::fputs(Usage("build").data(), console.out);
    return kExitOk;
  }
  if (options.stub.empty()) {
    auto found = FindStub(options.target.value_or(StubTarget::kWindows), environment.stub_folders);
    if (!found) {
      ReportError(console, found.message());
      return kExitFailure;
    }
    options.stub = std::move(*found);
  }
  auto meter =
      TerminalMeter(!options.quiet && console.err_is_terminal, console.err_columns, console.err);
  Status built = Build(options, meter.get(), console);
  meter.reset();  // ends the bar's line before any message
  if (!built) {
    ReportError(console, built.message());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace sfx::pack
