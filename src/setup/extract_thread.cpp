#include "setup/extract_thread.h"

#include <chrono>
#include <exception>
#include <utility>

#include "localization/format_text.h"
#include "localization/languages.h"
#include "platform/file.h"

namespace sfx {

namespace {

std::atomic<int> progress_interval_ms{50};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int Percent(uint64_t done, uint64_t size) {
  if (done == 0 || size == 0) return 0;
  return static_cast<int>(done * 100 / size);
}

}  // namespace

void TExtractThread::SetProgressIntervalForTesting(int milliseconds) {
  progress_interval_ms = milliseconds;
}

TExtractThread::TExtractThread(TExtractSource source, WideString destination,
                               std::string password, TExtractCaller& caller)
    : caller_(caller),
      FZipSource(std::move(source)),
      FDestination(std::move(destination)),
      FPassword(std::move(password)) {
  thread_ = std::thread([this] {
    Execute();
    FlushProgress();
    caller_.Synchronize([this] { caller_.ExtractionFinished(FCancelled); });
  });
}

TExtractThread::~TExtractThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

std::string TExtractThread::ErrorText() const {
  if (static_cast<int32_t>(FZip.last_error()) == FResultCode) return FZip.last_error_message();
  const char* text = zip::ExtractErrorText(FResultCode);
  return text != nullptr ? text : std::string();
}

void TExtractThread::Execute() {
  try {
    auto file = platform::OpenForReading(FZipSource.FileName);
    if (!file) {
      FResultCode = static_cast<int32_t>(zip::ZipError::kReadFailed);
      return;
    }
    zip::ZipReader archive;
    zip::ZipStatus status = archive.Open(**file, FZipSource.Extent);
    if (status) {
      zip::ExtractOptions options;
      options.destination = FDestination;
      options.password = FPassword;
      status = FZip.Extract(archive, options, *this);
    }
    if (!status.ok() && status.code() != zip::ZipError::kCancelled) {
      FResultCode = static_cast<int32_t>(status.code());
    }
  } catch (const std::exception&) {
    FResultCode = -1;
  }
}

bool TExtractThread::CheckTermination() {
  if (FTerminated) FCancelled = true;
  return FCancelled || FStopRequested;
}

void TExtractThread::Progress(const zip::ExtractProgress& progress) {
  if (progress.kind == zip::ExtractProgress::Kind::kEntryStart) {
    FItemName = progress.name;
    FProgressInfo.started.push_back({progress.ordinal, progress.name});
  } else {
    FProgressInfo.item_percent = Percent(progress.entry_done, progress.entry_size);
    FProgressInfo.archive_percent = Percent(progress.total_done, progress.total_size);
    FProgressInfo.total_done = progress.total_done;
    FProgressInfo.total_size = progress.total_size;
  }
  FProgressInfo.total_entries = progress.total_entries;
  // One call into the caller's thread per interval at most, so that the window never slows
  // the extraction down, whatever the number of entries.
  const int64_t now = NowMs();
  if (now - last_report_ms_ >= progress_interval_ms) {
    last_report_ms_ = now;
    FlushProgress();
  }
}

void TExtractThread::FlushProgress() {
  if (FProgressInfo.started.empty() && FProgressInfo.archive_percent < 0) return;
  caller_.Synchronize([this] { caller_.ShowProgress(FProgressInfo); });
  FProgressInfo.started.clear();
  FProgressInfo.item_percent = -1;
  FProgressInfo.archive_percent = -1;
}

TPromptAnswer TExtractThread::AskUser(const WideString& text, unsigned buttons,
                                      TExtractQuestion question) {
  // The caller sees every file that was begun before it is asked about one.
  FlushProgress();
  FPromptText = text;
  FPromptButtons = buttons;
  FPromptKind = question;
  FPromptAnswer = TPromptAnswer::kCancel;
  caller_.Synchronize(
      [this] { FPromptAnswer = caller_.AskUser(FPromptText, FPromptButtons, FPromptKind); });
  return FPromptAnswer;
}

bool TExtractThread::Decide(OverwritePolicy& policy, TExtractQuestion question,
                            const WideString& path) {
  if (policy == OverwritePolicy::Always) return true;
  if (policy == OverwritePolicy::Never) return false;
  const texts::TTextId& text = question == TExtractQuestion::kOverwrite
                                   ? texts::kOverwriteQuestion
                                   : texts::kChecksumQuestion;
  switch (AskUser(FormatText(Text(text), {path}), kOverwriteButtons, question)) {
    case TPromptAnswer::kYes: return true;
    case TPromptAnswer::kNo: return false;
    case TPromptAnswer::kYesToAll:
      policy = OverwritePolicy::Always;
      return true;
    case TPromptAnswer::kNoToAll:
      policy = OverwritePolicy::Never;
      return false;
    case TPromptAnswer::kCancel: break;
  }
  FCancelled = true;
  return false;
}

bool TExtractThread::ExtractOverwrite(const WideString& path) {
  return Decide(FOverwritePolicy, TExtractQuestion::kOverwrite, path);
}

bool TExtractThread::ChecksumError(const WideString& path) {
  return Decide(FBadCrcPolicy, TExtractQuestion::kChecksum, path);
}

void TExtractThread::SkippedEntry(const WideString& /*path*/, zip::TSkipReason reason,
                                  int32_t code) {
  if (reason == zip::TSkipReason::stNoOverwrite || reason == zip::TSkipReason::stFileExists) {
    return;
  }
  // A stop must never end as success: a skip without a code still gives a non-zero end code.
  FResultCode = code != 0 ? code : -1;
  FStopRequested = true;
}

void TExtractThread::FolderInUse(const WideString& folder) {
  caller_.Synchronize([this, &folder] { caller_.FolderInUse(folder); });
}

WideString ComposeExtractionError(int32_t code, const std::string& error_text) {
  const WideString pack_text = gLanguages.GetText(code, WideString());
  if (!pack_text.empty()) return pack_text;
  if (zip::ExtractErrorText(code) == nullptr) {
    return FormatText(Text(texts::kUnexpectedError), {int64_t{code}});
  }
  return FormatText(u"%s %d: \"%s\"", {Text(texts::kError), int64_t{code}, Utf8ToWide(error_text)});
}

}  // namespace sfx
