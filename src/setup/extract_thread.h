// The extraction thread: runs the extraction engine on a worker thread and hands every progress
// report and question to its caller's thread, waiting for each.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/function_ref.h"
#include "common/text.h"
#include "extract/extractor.h"
#include "localization/text_ids.h"
#include "platform/threads.h"
#include "setup/install_log.h"
#include "zip/zip_reader.h"

namespace sfx {

// The remembered answer for existing files and for entries with a wrong checksum.
enum class OverwritePolicy { Ask = 0, Always = 1, Never = 2 };

// Answers of the extraction's questions. Closing a question without answering is kCancel.
enum class PromptAnswer { kYes, kNo, kCancel, kNoToAll, kYesToAll };

// Which question the extraction asks (the text says it too; callers without a user answer by
// kind).
enum class ExtractQuestion { kOverwrite, kChecksum };

// The buttons of a question, as flags. Both questions of the extraction offer all five.
enum PromptButton : unsigned {
  kButtonYes = 1,
  kButtonNo = 2,
  kButtonCancel = 4,
  kButtonNoToAll = 8,
  kButtonYesToAll = 16,
};
inline constexpr unsigned kOverwriteButtons =
    kButtonYes | kButtonNo | kButtonCancel | kButtonNoToAll | kButtonYesToAll;

// What one progress report carries. Reports are throttled: the entries begun since the last
// report are all listed, in order, and the percentages are the latest.
struct ExtractProgressInfo {
  struct StartedEntry {
    size_t ordinal = 0;  // counting from 1
    WideString name;
  };
  std::vector<StartedEntry> started;
  size_t total_entries = 0;
  // The latest entry's percentage (bytes done * 100 / size; 0 when either is not positive) and
  // the whole operation's; -1 when no bytes were reported since the last report.
  int item_percent = -1;
  int archive_percent = -1;
  // The bytes behind archive_percent: extracted so far, and of all entries to extract.
  uint64_t total_done = 0;
  uint64_t total_size = 0;
};

// The side that started the thread: the wizard window, or the unattended installer. Every
// method but Synchronize runs in the caller's thread, called through Synchronize.
class TExtractCaller {
 public:
  virtual ~TExtractCaller() = default;
  // Runs `work` in the caller's thread and returns when it has run. Called from the worker.
  virtual void Synchronize(FunctionRef<void()> work) = 0;
  virtual void ShowProgress(const ExtractProgressInfo& info) = 0;
  // A question with the buttons Yes, No, Cancel, No to all, Yes to all (Yes the default).
  virtual PromptAnswer AskUser(const WideString& text, unsigned buttons,
                               ExtractQuestion question) = 0;
  // Called once, after the extraction has ended, with the thread's FCancelled.
  virtual void ExtractionFinished(bool cancelled) = 0;
  // Another installation writes into the destination `folder`: the extraction waits until it
  // ends, and Terminate still stops it meanwhile. Called once, when the wait begins. The wizard
  // keeps its progress page as it is (Cancel works as ever); the unattended installer says so.
  virtual void FolderInUse(const WideString& /*folder*/) {}
};

// Where the thread reads the archive: the package file, and the extent of its "zip" block.
struct ExtractSource {
  WideString FileName;
  zip::ZipExtent Extent;
  // The package's zone (the Mark of the Web, when the package carries one) goes to the files
  // Windows warns about; the package's configuration may turn it off.
  bool MarkOfTheWeb = true;
};

// How often progress reaches the caller at most, by default, in milliseconds: never so often
// that the window slows the extraction down.
inline constexpr int kProgressIntervalMs = 50;

// One extraction run. The constructor starts the worker; the object must stay alive, and the
// caller's thread must keep serving Synchronize, until ExtractionFinished has been called. The
// destructor asks the worker to stop and waits for it: call it from the caller's thread only
// after ExtractionFinished (it cannot serve Synchronize while it waits).
//
// `log` (which must outlive the object) receives, from the worker, every file written, kept,
// refused or failed with the reason, every question with its answer, and how the run ended. A
// file of the archive that would replace the log's own file ends the log first (see
// InstallLog::End), so that nothing writes to the file once it is the installed one. Progress
// reaches the caller at most every `progress_interval_ms` (tests pass 0 to see every report).
class TExtractThread final : private extract::ExtractEvents {
 public:
  TExtractThread(ExtractSource source, WideString destination, std::string password,
                 TExtractCaller& caller, InstallLog& log = NoInstallLog(),
                 int progress_interval_ms = kProgressIntervalMs);
  ~TExtractThread() override;
  TExtractThread(const TExtractThread&) = delete;
  TExtractThread& operator=(const TExtractThread&) = delete;

  // How the run ended: success, or the failure that stopped it (a skipped entry's, the
  // engine's, or kFailed when it failed unexpectedly), with its code and message. A cancel is
  // not a failure (see Cancelled).
  const Status& Result() const { return FResult; }
  // The end code: 0 no error; -1 the extraction failed unexpectedly; otherwise the engine's
  // error code or a skipped entry's. Result's code.
  int32_t ResultCode() const { return static_cast<int32_t>(FResult.code()); }
  // The message for ResultCode, Result's; empty when there is no error.
  const std::string& ErrorText() const { return FResult.message(); }
  // Asks the worker to stop at the engine's next check; it then ends as cancelled.
  void Terminate() { FTerminated = true; }
  // From the caller's thread: while paused, the extraction writes nothing more (its workers
  // wait between pieces of data), for as long as the user is asked whether to stop.
  void Pause(bool paused) { FPaused = paused; }
  // Files given their final name, once the thread has ended.
  size_t FilesWritten() const { return FFilesWritten; }
  bool Cancelled() const { return FCancelled; }

 private:
  void Execute();
  // Execute's work: opens the package file and its archive, and extracts.
  Status Extract();
  PromptAnswer AskUser(const WideString& text, unsigned buttons, ExtractQuestion question);
  bool AllowedByPolicy(OverwritePolicy& policy, ExtractQuestion question, const WideString& path);
  void FlushProgress();

  // Engine events, on the worker thread.
  bool CheckTermination() override;
  void Progress(const extract::ExtractProgress& progress) override;
  bool ExtractOverwrite(const WideString& path) override;
  bool ChecksumError(const WideString& path) override;
  void SkippedEntry(const WideString& path, extract::SkipReason reason,
                    const Status& status) override;
  void FolderInUse(const WideString& folder) override;
  void FileWritten(const WideString& path, uint64_t size, bool replaced) override;
  void LogEnd();

  TExtractCaller& FCaller;
  InstallLog& FLog;
  // What the log's summary counts; the worker's alone.
  size_t FFilesWritten = 0;
  size_t FFilesKept = 0;
  ExtractSource FZipSource;
  WideString FDestination;
  std::string FPassword;
  extract::Extractor FZip;
  std::unique_ptr<platform::ZoneMark> FZoneMark;  // the package's, while it extracts
  Status FResult;
  OverwritePolicy FOverwritePolicy = OverwritePolicy::Ask;
  OverwritePolicy FBadCrcPolicy = OverwritePolicy::Ask;
  // Set by one side and read by the worker at its next check. Atomic, so that the compiler
  // keeps the reads in the loop and the program has no data race.
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FStopRequested{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FPaused{false};
  WideString FPromptText;
  unsigned FPromptButtons = 0;
  ExtractQuestion FPromptKind = ExtractQuestion::kOverwrite;
  PromptAnswer FPromptAnswer = PromptAnswer::kCancel;
  ExtractProgressInfo FProgressInfo;  // gathered since the last report
  const int FProgressIntervalMs;
  int64_t FLastReportMs = 0;
  platform::Thread FThread;
};

// The message for a failed extraction's `result`: the language pack's text numbered with its
// code when it has one; else, when the engine has no text for the code, text 14 with the code;
// else text 5, the code and the result's message as "%s %d: \"%s\"", the message as
// PrintableText shows it (it may name entries).
WideString ComposeExtractionError(const Status& result);

}  // namespace sfx
