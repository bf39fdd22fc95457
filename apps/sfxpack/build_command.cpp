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
#include "payload_folder.h"
#include "platform/file.h"
#include "progress_meter.h"
#include "sfxpack.h"
#include "stub_image.h"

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
  std::vector<std::pair<std::string, std::string>> settings;  // --set key=value, in order
  bool no_lpk = false;
  bool quiet = false;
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
    WideString* target = nullptr;
    if (arg == u"-o") target = &options.output;
    if (arg == u"--stub") target = &options.stub;
    if (arg == u"--zip") target = &options.zip;
    if (arg == u"--payload") target = &options.payload;
    if (arg == u"--config") target = &options.config;
    if (arg == u"--lpk") target = &options.lpk;
    if (arg == u"--logo") target = &options.logo;
    if (arg == u"--icon") target = &options.icon;
    const bool is_desc = arg == u"--desc";
    const bool is_set = arg == u"--set";
    const bool is_version = arg == u"--version-info";
    if (target == nullptr && !is_desc && !is_set && !is_version) {
      return "build: unknown option '" + WideToUtf8(arg) + "'";
    }
    if (i + 1 >= args.size()) return "build: " + WideToUtf8(arg) + " needs a value";
    const WideString& value = args[++i];
    if (is_set) {
      const std::string setting = WideToUtf8(value);
      const size_t eq = setting.find('=');
      if (eq == std::string::npos || eq == 0) {
        return "build: --set takes <key>=<value>, not '" + setting + "'";
      }
      options.settings.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
    } else if (is_version) {
      const std::string setting = WideToUtf8(value);
      const size_t eq = setting.find('=');
      if (eq == std::string::npos || eq == 0) {
        return "build: --version-info takes <key>=<value>, not '" + setting + "'";
      }
      options.version_info.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
    } else if (is_desc) {
      const size_t eq = value.find(u'=');
      if (eq == WideString::npos || eq + 1 == value.size()) {
        return "build: --desc takes <code>=<file>, not '" + WideToUtf8(value) + "'";
      }
      Description description{WideToUtf8(value.substr(0, eq)), value.substr(eq + 1)};
      if (!IsValidLanguageCode(description.code)) {
        return "build: --desc: '" + description.code +
               "' is not a language code (letters, digits, '-' and '_', at most 16)";
      }
      for (const auto& existing : options.descriptions) {
        if (existing.code == description.code) {
          return "build: --desc: two descriptions for '" + description.code + "'";
        }
      }
      options.descriptions.push_back(std::move(description));
    } else {
      if (!target->empty()) return "build: " + WideToUtf8(arg) + " given twice";
      *target = value;
    }
  }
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
    return "build: --config <file> or --set <key>=<value> is required";
  }
  if (!options.lpk.empty() && options.no_lpk) {
    return "build: --lpk and --no-lpk exclude each other";
  }
  return {};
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
    return Status::Failure(WideToUtf8(options.stub) + ": cannot rebuild its resources: " +
                           branded.message());
  }
  return branded;
}

Status Build(const BuildOptions& options, ProgressMeter* meter) {
  // A package only ever replaces a regular file. Checked first, so that a wrong -o fails before
  // a payload is packed; the output file checks again when it is created and renamed.
  if (Status s = platform::CheckReplaceableFile(options.output); !s) return s;
  // Everything is read and checked before the output is created.
  auto read_stub = ReadStub(options.stub, kMaxStubSize);
  if (!read_stub) return read_stub.status();
  auto stub = BrandedStub(options, std::move(*read_stub));
  if (!stub) return stub.status();
  std::string config;
  if (!options.config.empty()) {
    auto data = ReadBlockFile(options.config);
    if (!data) return data.status();
    config = std::move(*data);
  }
  const std::string config_name =
      options.config.empty() ? std::string("--set") : WideToUtf8(options.config);
  if (!options.settings.empty()) {
    if (!config.empty()) {
      // The entries are read back as the stub reads them; report a bad file before rewriting.
      if (Status s = CheckConfiguration(config, config_name); !s) return s;
    }
    auto rewritten = ConfigurationWithEntries(config, options.settings);
    if (!rewritten) return Status::Failure(config_name + ": " + rewritten.message());
    config = std::move(*rewritten);
  }
  if (Status s = CheckConfiguration(config, config_name); !s) return s;

  std::string lpk;
  if (options.lpk.empty() && !options.no_lpk) {
    lpk = std::string(kStandardPack);
  } else if (!options.lpk.empty()) {
    auto data = ReadBlockFile(options.lpk);
    if (!data) return data.status();
    if (Status s = CheckLanguagePack(*data, WideToUtf8(options.lpk)); !s) return s;
    lpk = std::move(*data);
  }
  std::string logo;
  if (!options.logo.empty()) {
    auto data = ReadBlockFile(options.logo);
    if (!data) return data.status();
    if (Status s = CheckLooksLikeBitmap(*data, options.logo); !s) return s;
    logo = std::move(*data);
  }
  std::vector<std::pair<std::string, std::string>> descriptions;
  for (const auto& description : options.descriptions) {
    auto data = ReadBlockFile(description.path);
    if (!data) return data.status();
    descriptions.emplace_back(std::string(container::kDescriptionBlockPrefix) + description.code,
                              std::move(*data));
  }
  // A ready zip is only glanced at; a folder is packed last, once every cheaper input has
  // passed, into a scratch file that lasts until the package is complete.
  std::unique_ptr<platform::RandomAccessFile> zip;
  if (!options.zip.empty()) {
    auto opened = platform::OpenForReading(options.zip);
    if (!opened) return opened.status();
    if (Status s = CheckLooksLikeZip(**opened, options.zip); !s) return s;
    zip = std::move(*opened);
  } else {
    auto newest_time = SourceDateEpoch();
    if (!newest_time) return newest_time.status();
    auto packed = ZipPayloadFolder(options.payload, options.output,
                                   PayloadOptions{.newest_time = *newest_time, .meter = meter});
    if (!packed) return packed.status();
    zip = std::move(*packed);
  }

  auto output = platform::CreateOutputFile(options.output);
  if (!output) return output.status();
  ContainerWriter writer(SinkToFile(**output));
  if (Status s = writer.Begin(*stub); !s) {
    return Status::Failure(WideToUtf8(options.stub) + ": " + s.message());
  }
  if (Status s = writer.AddConfig(config); !s) return s;
  if (!lpk.empty()) {
    if (Status s = writer.AddResource(container::kLanguagePackBlock, lpk); !s) return s;
  }
  if (!logo.empty()) {
    if (Status s = writer.AddResource(container::kLogoBlock, logo); !s) return s;
  }
  for (const auto& [name, data] : descriptions) {
    if (Status s = writer.AddResource(name, data); !s) return s;
  }
  auto zip_size = zip->Size();
  if (!zip_size) return zip_size.status();
  std::optional<PayloadPasses> counted;
  if (meter != nullptr) counted.emplace(*zip, *zip_size, *meter);
  if (Status s = writer.AddZip(counted ? *counted : *zip); !s) return s;
  if (Status s = writer.Finish(); !s) return s;
  return (*output)->Commit();
}

}  // namespace

int RunBuild(const std::vector<WideString>& args, const WideString& default_stub,
             const Console& console) {
  BuildOptions options;
  if (const std::string mistake = ParseBuildArgs(args, options); !mistake.empty()) {
    ReportError(console, mistake);
    return kExitUsage;
  }
  if (options.stub.empty()) options.stub = default_stub;
  auto meter = TerminalMeter(!options.quiet && console.err_is_terminal, console.err);
  Status built = Build(options, meter.get());
  meter.reset();  // ends the bar's line before any message
  if (!built) {
    ReportError(console, built.message());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace sfx::pack
