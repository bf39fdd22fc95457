// The wizard: its stages and their skip rules, the buttons of each stage, the package check,
// the extraction with its questions, the details fields, the closing rules and the finish
// actions. It drives a passive view (the Win32 window, a terminal, or a test's script) and runs
// on the view's thread; the slow steps (opening the package and asking the web service, the
// payload check, the extraction) run on threads of their own and come back through the view.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "common/function_ref.h"
#include "common/text.h"
#include "platform/threads.h"
#include "setup/archive_file.h"
#include "setup/extract_thread.h"
#include "setup/install_log.h"
#include "wizard/wizard_view.h"

namespace sfx {

// The thread of the wizard's background work (Wizard::StartTask reports its end on the view's
// thread).
class BackgroundTask {
 public:
  BackgroundTask() = default;
  ~BackgroundTask() { Wait(); }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Runs `body` on a new thread, once the previous one has ended.
  void Start(std::function<void()> body);
  // Waits for the thread to end (what it posted to the view may still be pending there).
  void Wait();

 private:
  platform::Thread thread_;
};

class Wizard final : private TExtractCaller {
 public:
  // `archive` is the opened package (gArchiveFile); it must outlive the wizard. Nothing is
  // shown before FormCreate. `log` (which must outlive the wizard too) receives the pages shown,
  // the user's answers and choices, the package check, the extraction and every message.
  Wizard(WizardView& view, TVXArchiveFile& archive, InstallLog& log = NoInstallLog());
  // Waits for every thread the wizard started. Call it after the view's message loop has
  // ended (the threads' last calls go to the view, which then drops them).
  ~Wizard() override;
  Wizard(const Wizard&) = delete;
  Wizard& operator=(const Wizard&) = delete;

  // Builds the view's content (texts, description, logo, details fields) and shows the
  // welcome stage.
  void FormCreate();

  // The user's actions, forwarded by the view. Actions on a button that the current state
  // hides or disables are ignored, as is everything while the package is being opened.
  void btnBackClick();
  void btnNextClick();
  void btnCancelClick();
  void btnBrowseClick();
  void btnOpenFolderClick();
  void btnDoAbuseClick();
  void RegDataChange(size_t index, const WideString& text);
  void chkRunInstalledProgramClick(bool checked);
  // The window is asked to close: true when it may close now. During an extraction a
  // confirmed close cancels it and the wizard closes the view itself once the worker has
  // ended, so no file is left half-written.
  bool FormCloseQuery();

  WizardStage Stage() const { return FStage; }
  const WideString& Folder() const { return FFolder; }
  const WideString& ProductName() const { return FProductName; }
  const WizardState& StageState() const { return FState; }
  // The process's exit code as things stand: 0 once installed, 1 cancelled or closed, 3 the
  // package check failed, 4 the payload is damaged, 5 the last extraction failed.
  int ExitCode() const { return FExitCode; }

 private:
  // Stages.
  void SetStage(WizardStage target);
  void ShowCurrentStage();
  WizardState StateFor(WizardStage stage) const;
  bool ButtonActive(const ButtonState& button) const { return button.Visible && button.Enabled; }
  void SetNextEnabled(bool enabled);
  void PreparePackageCheck();
  void PrepareDone(bool prepared);
  void CheckPackage();
  void CheckDone(bool passed);
  void StartExtraction();
  void OnExtractionFinished(bool cancelled);
  // Asks the worker to stop (Cancel, or a confirmed close) and says so.
  void StopExtraction();
  void RunInstalledProgram();
  void FailAndClose(MessageKind kind, const WideString& title, const WideString& text, int code);

  // Creation.
  void LoadDescription();
  void LoadLogo();
  void SetupDetails();
  bool DetailsComplete() const;
  void SetTexts();

  // Modal dialogs: work that comes back from a thread while one is open waits until it has
  // closed, so that no stage changes under a question. Each dialog is preceded by
  // ++FModalDepth and followed by EndModal().
  void EndModal();
  void ShowModalMessage(MessageKind kind, const WideString& title, const WideString& text);
  void WhenNotModal(std::function<void()> work);
  // Runs `work` on the background task's thread, then `done` on the view's thread once no
  // dialog is open. Plain functions: every task shares the one pair of thunks.
  void StartTask(void (*work)(Wizard&), void (*done)(Wizard&));

  // The extraction's calls, on the view's thread.
  void Synchronize(FunctionRef<void()> work) override;
  void ShowProgress(const ExtractProgressInfo& info) override;
  PromptAnswer AskUser(const WideString& text, unsigned buttons, ExtractQuestion question) override;
  void ExtractionFinished(bool cancelled) override;

  WizardView& FView;
  TVXArchiveFile& FArchive;
  InstallLog& FLog;

  WizardStage FStage = WizardStage::Welcome;
  WideString FProductName;
  WideString FFolder;  // the text of the folder box
  bool FCheckPrepared = false;
  bool FCheckPassed = false;
  bool FRunAvailable = false;
  bool FDetailsInUse = false;
  std::atomic<bool> FClosing{false};  // also read by the payload check's thread
  bool FExtracting = false;
  bool FCancelRequested = false;
  bool FPreparing = false;
  // The outcome of the background task, written by its thread and read when it is done.
  bool FTaskSucceeded = false;
  bool FRunProgramChecked = true;
  std::array<bool, kDetailFieldCount> FDetailShown{};
  std::array<WideString, kDetailFieldCount> FDetailCaptions{};
  std::array<WideString, kDetailFieldCount> FDetailValues{};

  WizardState FState;
  int FExitCode = 1;
  int FModalDepth = 0;
  std::vector<std::function<void()>> deferred_;

  BackgroundTask FTask;
  void (*FTaskWork)(Wizard&) = nullptr;  // the task's work, set while no task runs
  std::unique_ptr<TExtractThread> FThread;
};

}  // namespace sfx
