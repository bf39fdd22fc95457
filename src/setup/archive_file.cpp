#include "setup/archive_file.h"

#include <utility>

#include "common/free_text.h"
#include "common/site_links.h"
#include "package/container_format.h"
#include "platform/program.h"
#include "web/api_response.h"

namespace sfx {

std::unique_ptr<TVXArchiveFile> gArchiveFile;

namespace {

using container::kConfigBlock;
using container::kZipBlock;
// Of the web service's answer, the log keeps this much: enough for any answer the service
// means to give, not a page of whatever a captive portal sends instead.
constexpr size_t kLoggedAnswerBytes = 4096;
// The switch that turns the Mark of the Web off (it is on by default).
constexpr std::string_view kMarkOfTheWebKey = "mark_of_the_web";

// ASCII lower case; other characters stay. The extension compared is ".exe".
bool IsExeExtension(WideStringView name) {
  // The extension starts at the last "." that no separator or drive colon follows.
  size_t dot = WideStringView::npos;
  // Runs backwards so that the last dot wins and a dot in a folder name is not taken:
  // "tools.exe/readme" stops at the slash and has no extension.
  for (size_t i = name.size(); i > 0; --i) {
    const char16_t c = name[i - 1];
    if (c == u'.') {
      dot = i - 1;
      break;
    }
    if (c == u'\\' || c == u'/' || c == u':') break;
  }
  if (dot == WideStringView::npos) return false;
  const WideStringView extension = name.substr(dot);
  // The dot counts, so "Setup.EXE" gives four characters and matches, while "a.exe1" gives five
  // and fails.
  if (extension.size() != 4) return false;
  const char16_t* const want = u".exe";
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = extension[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != want[i]) return false;
  }
  return true;
}

}  // namespace

// The separator stays in the result, so a name can be appended directly and ExtractFileTitle can
// use the length as the start of the name.
WideString ExtractFileFolder(WideStringView path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (platform::IsPathSeparator(path[i - 1])) return WideString(path.substr(0, i));
  }
  return WideString();
}

WideString ExtractFileTitle(WideStringView path) {
  WideStringView name = path.substr(ExtractFileFolder(path).size());
  // Searched only after the folder is cut off, so dots in folder names do no harm. Only the last
  // extension goes: "tool.v2.exe" becomes "tool.v2".
  const size_t dot = name.rfind(u'.');
  if (dot != WideStringView::npos) name = name.substr(0, dot);
  return WideString(name);
}

Status TVXArchiveFile::OpenPackage(const WideString& package_path) {
  Zip.reset();
  Config.reset();
  Container = std::make_unique<TVXContainerFile>();
  if (Status opened = Container->Open(package_path); !opened) {
    Container.reset();
    return opened;
  }
  if (Status loaded = LoadConfig(); !loaded) {
    Config.reset();
    Container.reset();
    return loaded;
  }

  // The name is cleaned as UTF-8: the cleaner only looks at ASCII characters, so names in any
  // script survive on every system.
  const WideString folder = ExtractFileFolder(package_path);
  const std::string name = CleanFileName(WideToUtf8(ProgramName()));
  DestFolder = name.empty() ? folder : platform::AddTrailingBackslash(folder + Utf8ToWide(name));
  return Status::Ok();
}

Status TVXArchiveFile::LoadConfig() {
  const std::string text = Container->GetString(kConfigBlock);
  Config = std::make_unique<TVXArchiveConfig>();
  // Lines are the configuration's other form: when they hold no entry either, the XML reader
  // says best what is wrong (of a missing or empty block: that the text is empty).
  Status xml = Config->ReadXml(text);
  if (!xml.ok() && !Config->LoadText(text)) return xml;
  MarkOfTheWeb = ReadSwitch(Config->GetPlain(kMarkOfTheWebKey)) != SwitchValue::kOff;
  return Status::Ok();
}

const TVXArchiveSettings* TVXArchiveFile::Settings() const {
  return Config ? Config->Settings() : nullptr;
}

WideString TVXArchiveFile::FileName() const {
  return Container ? Container->FileName() : WideString();
}

WideString TVXArchiveFile::ProgramName() const {
  const TVXArchiveSettings* settings = Settings();
  if (settings != nullptr && !settings->ProgramName.empty() && !settings->NameFromExe) {
    return settings->ProgramName;
  }
  return ExtractFileTitle(FileName());
}

Status TVXArchiveFile::OpenPayload() {
  Zip.reset();
  if (!Container) return Status::Failure("no package");
  auto zip = std::make_unique<PayloadZip>();
  SFX_ASSIGN_OR_RETURN(zip->File, platform::OpenForReading(Container->FileName()));
  zip->Extent = PayloadExtent();
  SFX_RETURN_IF_ERROR(zip->Reader.Open(*zip->File, zip->Extent));
  if (zip->Reader.size() == 0) return Status::Failure("no entry");
  Zip = std::move(zip);
  return Status::Ok();
}

Status TVXArchiveFile::EnsurePayloadOpen() {
  if (Zip && Zip->Reader.size() > 0) return Status::Ok();
  return OpenPayload();
}

void TVXArchiveFile::FindRunFile() {
  if (!Zip && !OpenZip()) return;
  WideString found;
  int matches = 0;
  // Goes through the whole directory even after a match, because a second ".exe" entry makes the
  // choice ambiguous and RunFile must then stay untouched.
  for (size_t i = 0; i < Zip->Reader.size(); ++i) {
    const zip::ZipEntry entry = Zip->Reader.entry(i);
    if (entry.is_directory) continue;
    WideString name = entry.name();
    if (!IsExeExtension(name)) continue;
    found = std::move(name);
    ++matches;
  }
  if (matches != 1) return;
  RunFile = std::move(found);
  for (char16_t& c : RunFile) {
    if (c == u'/' || c == u'\\') c = platform::kPathSeparator;
  }
}

Status TVXArchiveFile::CheckWithServer(InstallLog& log) {
  if (!Config || Config->Values() == nullptr) return Status::Ok();
  log.Write("web check: sending the configuration to the publisher's service");
  ApiExchange exchange;
  const std::unique_ptr<TApiResponse> answer =
      ApiArchiveOpen(*Config->Values(), &exchange, Transport);
  LogLine(log,
          {"web check: POST ", exchange.Url,
           std::string_view(exchange.Proxy.empty() ? "" : " through the proxy "), exchange.Proxy});
  for (const std::string& line : exchange.Lines) LogLine(log, {"web check: sent ", line});
  log.Write("web check: sent the signature (not logged)");
  if (!exchange.Answer) {
    LogLine(log, {"web check: no answer: ", exchange.Answer.message()});
  } else {
    const std::string_view body = *exchange.Answer;
    LogLine(log,
            {"web check: answer (", body.size(), " bytes): ", body.substr(0, kLoggedAnswerBytes),
             std::string_view(body.size() > kLoggedAnswerBytes ? "..." : "")});
  }
  const bool passed = ApplyArchiveOpenAnswer(*answer, *Config);
  const std::string_view verdict =
      passed ? "web check: passed" : "web check: the publisher's service blocks the package";
  if (answer->ErrCode() == 0) {
    LogLine(log, {verdict});
  } else {
    LogLine(log, {verdict, " (error ", answer->ErrCode(), ": ", answer->ErrMsg(), ")"});
  }
  if (!passed) return Status(StatusCode::kBlockedByService, "blocked by the publisher's service");
  return Status::Ok();
}

Status TVXArchiveFile::Prepare(bool ask_server, InstallLog& log) {
  if (const Status opened = EnsurePayloadOpen(); !opened) {
    std::string text = "the payload archive cannot be read or is empty: " + opened.message();
    LogLine(log, {"package check: ", text});
    return Status(StatusCode::kPayloadUnusable, std::move(text));
  }
  LogLine(log, {"package check: the payload archive holds ", Zip->Reader.size(), " entries"});
  FindRunFile();
  if (!RunFile.empty()) LogLine(log, {"package check: the program to start: ", RunFile});
  if (ask_server) return CheckWithServer(log);
  return Status::Ok();
}

bool TVXArchiveFile::VerifyZip(bool fast, const TBlockProgressEvent& progress) {
  if (!Container) return false;
  const Result<bool> verified = Container->Verify(kZipBlock, fast, progress);
  // Past the container check, only a verification that ran to its end and found a mismatch gives
  // false; a failure to read counts as true.
  return !verified.ok() || verified.value();
}

std::string TVXArchiveFile::ComplaintUrl() const {
  const TVXArchiveSettings* settings = Settings();
  // Without settings the number is 0, so the link is still complete.
  return SiteLink(SiteLinkKind::ComplaintPage) +
         std::to_string(settings != nullptr ? settings->ArchiveId : 0);
}

zip::ZipExtent TVXArchiveFile::PayloadExtent() const {
  const int index = Container ? Container->IndexOf(kZipBlock) : -1;
  // A negative index means that no "zip" block is listed.
  if (index < 0) return zip::ZipExtent{};  // the whole file
  const TVXArchiveBlock& block = Container->Blocks()[static_cast<size_t>(index)];
  return zip::ZipExtent{block.DataPos, block.DataSize};
}

ExtractSource TVXArchiveFile::ZipSource() const {
  return ExtractSource{FileName(), PayloadExtent(), MarkOfTheWeb};
}

}  // namespace sfx
