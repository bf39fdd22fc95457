#include "setup/extract_thread.h"

#include <exception>
#include <utility>

#include "localization/format_text.h"
#include "localization/languages.h"
#include "platform/file.h"

namespace sfx {

namespace {

// Only the difference between two readings is used. FLastReportMs starts at 0, so the first report
// normally goes out without waiting.
int64_t NowMs() { return platform::MonotonicClock::now().time_since_epoch().count(); }

// Rounds down, so 999 of 1000 bytes is 99 and 100 appears only when everything is done. The
// product fits as long as `done` is below 2^64 / 100.
int Percent(uint64_t done, uint64_t size) {
  if (done == 0 || size == 0) return 0;
  return static_cast<int>(done * 100 / size);
}

std::string_view AnswerName(PromptAnswer answer) {
  switch (answer) {
    case PromptAnswer::kYes: return "yes";
    case PromptAnswer::kNo: return "no";
    case PromptAnswer::kCancel: return "cancel";
    case PromptAnswer::kNoToAll: return "no to all";
    case PromptAnswer::kYesToAll: return "yes to all";
  }
  // Reached only by a value outside the enumeration; without a default label a compiler can warn
  // about an answer that has no case.
  return "none";
}

}  // namespace

TExtractThread::TExtractThread(ExtractSource source, WideString destination, std::string password,
                               TExtractCaller& caller, InstallLog& log, int progress_interval_ms)
    : FCaller(caller),
      FLog(log),
      FZipSource(std::move(source)),
      FDestination(std::move(destination)),
      FPassword(std::move(password)),
      FProgressIntervalMs(progress_interval_ms) {
  FThread = platform::Thread([this] {
    Execute();
    LogEnd();
    FlushProgress();
    FCaller.Synchronize([this] { FCaller.ExtractionFinished(FCancelled); });
  });
}

TExtractThread::~TExtractThread() {
  // Without this the join would last until the whole archive is extracted. After a finished run it
  // changes nothing.
  Terminate();
  if (FThread.Joinable()) FThread.Join();
}

void TExtractThread::Execute() {
  Status status;
  try {
    status = Extract();
  } catch (const std::exception& error) {
    // Out of memory, in practice: the extraction ends with a failure of no code of its own.
    LogLine(FLog, {"extraction: ", std::string_view(error.what())});
    status = Status(StatusCode::kFailed, "");
  }
  // A cancel is not a failure; a skipped entry has set its own.
  if (!status.ok() && status.code() != StatusCode::kCancelled) FResult = std::move(status);
}

Status TExtractThread::Extract() {
  auto file = platform::OpenForReading(FZipSource.FileName);
  if (!file) {
    LogLine(FLog, {"extraction: ", file.message()});
    return zip::ZipFailure(StatusCode::kReadFailed, {});
  }
  zip::ZipReader archive;
  SFX_RETURN_IF_ERROR(archive.Open(**file, FZipSource.Extent));
  LogLine(FLog, {"extraction: ", archive.size(), " entries into ", FDestination});
  extract::ExtractOptions options;
  options.destination = FDestination;
  options.paused = &FPaused;
  options.password = FPassword;
  // A package downloaded from the internet carries its zone: what it installs carries it on.
  FZoneMark = platform::ReadZoneMark(FZipSource.FileName);
  if (FZoneMark) {
    LogLine(FLog, {"extraction: the package carries a zone (a Mark of the Web), ",
                   std::string_view(FZipSource.MarkOfTheWeb
                                        ? "which its programs and documents get too"
                                        : "which the configuration keeps from what it installs")});
    if (!FZipSource.MarkOfTheWeb) FZoneMark.reset();
  }
  options.zone_mark = FZoneMark.get();
  return FZip.Extract(archive, options, *this);
}

bool TExtractThread::CheckTermination() {
  // A Terminate that comes after the last check is not seen here, so such a run still ends as
  // complete. FStopRequested also stops the engine but does not count as a cancel.
  if (FTerminated) FCancelled = true;
  return FCancelled || FStopRequested;
}

void TExtractThread::Progress(const extract::ExtractProgress& progress) {
  if (progress.kind == extract::ExtractProgress::Kind::kEntryStart) {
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
  if (now - FLastReportMs >= FProgressIntervalMs) {
    FLastReportMs = now;
    FlushProgress();
  }
}

void TExtractThread::FlushProgress() {
  if (FProgressInfo.started.empty() && FProgressInfo.archive_percent < 0) return;
  FCaller.Synchronize([this] { FCaller.ShowProgress(FProgressInfo); });
  // Cleared only after Synchronize has returned, because the caller reads this very object. The
  // byte and entry totals stay; -1 marks the percentages as not reported.
  FProgressInfo.started.clear();
  FProgressInfo.item_percent = -1;
  FProgressInfo.archive_percent = -1;
}

PromptAnswer TExtractThread::AskUser(const WideString& text, unsigned buttons,
                                     ExtractQuestion question) {
  // The caller sees every file that was begun before it is asked about one.
  FlushProgress();
  // The question travels in members. They need no lock, because the worker waits in Synchronize
  // while the caller's thread reads them and stores the answer.
  FPromptText = text;
  FPromptButtons = buttons;
  FPromptKind = question;
  FPromptAnswer = PromptAnswer::kCancel;
  LogLine(FLog, {"question: ", text});
  FCaller.Synchronize(
      [this] { FPromptAnswer = FCaller.AskUser(FPromptText, FPromptButtons, FPromptKind); });
  LogLine(FLog, {"answer: ", AnswerName(FPromptAnswer)});
  return FPromptAnswer;
}

// `policy` is the caller's own member, so an answer for all is remembered per kind of question:
// after "yes to all" for existing files, the next existing file passes without asking, but a wrong
// checksum still asks.
bool TExtractThread::AllowedByPolicy(OverwritePolicy& policy, ExtractQuestion question,
                                     const WideString& path) {
  if (policy == OverwritePolicy::Always) return true;
  if (policy == OverwritePolicy::Never) return false;
  const texts::TextId& text = question == ExtractQuestion::kOverwrite ? texts::kOverwriteQuestion
                                                                      : texts::kChecksumQuestion;
  switch (AskUser(FormatText(Text(text), {path}), kOverwriteButtons, question)) {
    case PromptAnswer::kYes: return true;
    case PromptAnswer::kNo: return false;
    case PromptAnswer::kYesToAll: policy = OverwritePolicy::Always; return true;
    case PromptAnswer::kNoToAll: policy = OverwritePolicy::Never; return false;
    case PromptAnswer::kCancel: break;
  }
  // False keeps this one file from being accepted; the flag then ends the whole run at the next
  // CheckTermination.
  FCancelled = true;
  return false;
}

bool TExtractThread::ExtractOverwrite(const WideString& path) {
  const bool replace = AllowedByPolicy(FOverwritePolicy, ExtractQuestion::kOverwrite, path);
  // Asked only for a file that will be replaced, and before returning, so that the log is closed
  // by the time the engine gets its yes.
  if (replace && FLog.IsLogFile(path)) {
    FLog.End("the package's file " + WideToUtf8(path) +
             " replaces the log file; nothing more is logged");
  }
  return replace;
}

bool TExtractThread::ChecksumError(const WideString& path) {
  return AllowedByPolicy(FBadCrcPolicy, ExtractQuestion::kChecksum, path);
}

void TExtractThread::SkippedEntry(const WideString& path, extract::SkipReason reason,
                                  const Status& status) {
  if (reason == extract::SkipReason::stFileExists) {
    ++FFilesKept;
    LogLine(FLog, {"kept: ", path, " (the existing file was not replaced)"});
    return;
  }
  // A name that is never written is refused; anything that went wrong on the way failed.
  const bool refused =
      reason == extract::SkipReason::stUnsafeName || reason == extract::SkipReason::stSymlink;
  const int32_t code = static_cast<int32_t>(status.code());
  const char* text = extract::ExtractErrorText(code);
  // The message names what failed; for a refused name it is only the name again.
  const std::string_view detail = refused ? std::string_view() : status.message();
  LogLine(FLog, {std::string_view(refused ? "refused: " : "failed: "), path, ": ",
                 std::string_view(text != nullptr ? text : "unexpected error"), " (error ", code,
                 ")", std::string_view(detail.empty() ? "" : ": "), detail});
  // A stop must never end as success: a skip without a failure still gives a failure.
  if (status.ok()) {
    FResult = Status(StatusCode::kFailed, "");
  } else {
    FResult = status;
  }
  FStopRequested = true;
}

void TExtractThread::FolderInUse(const WideString& folder) {
  LogLine(FLog, {"waiting: another installation writes into ", folder});
  // Capturing `folder` by reference is enough, since Synchronize returns only after the work has
  // run.
  FCaller.Synchronize([this, &folder] { FCaller.FolderInUse(folder); });
}

void TExtractThread::FileWritten(const WideString& path, uint64_t size, bool replaced) {
  ++FFilesWritten;
  LogLine(FLog,
          {std::string_view(replaced ? "replaced: " : "written: "), path, " (", size, " bytes)"});
}

void TExtractThread::LogEnd() {
  if (FCancelled) {
    LogLine(FLog,
            {"extraction: cancelled; files written: ", FFilesWritten, ", kept: ", FFilesKept});
  } else if (!FResult.ok()) {
    LogLine(FLog, {"extraction: failed with error ", ResultCode(), " (", FResult.message(),
                   "); files written: ", FFilesWritten, ", kept: ", FFilesKept});
  } else {
    LogLine(FLog, {"extraction: complete; files written: ", FFilesWritten, ", kept: ", FFilesKept});
  }
}

WideString ComposeExtractionError(const Status& result) {
  const int32_t code = static_cast<int32_t>(result.code());
  WideString pack_text = gLanguages.GetText(code, WideString());
  if (!pack_text.empty()) return pack_text;
  if (extract::ExtractErrorText(code) == nullptr) {
    return FormatText(Text(texts::kUnexpectedError), {int64_t{code}});
  }
  return FormatText(u"%s %d: \"%s\"", {Text(texts::kError), int64_t{code},
                                       PrintableText(Utf8ToWide(result.message()))});
}

}  // namespace sfx
