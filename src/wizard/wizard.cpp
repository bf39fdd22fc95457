#include "wizard/wizard.h"

#include <exception>
#include <utility>

#include "common/free_text.h"
#include "localization/format_text.h"
#include "localization/languages.h"
#include "platform/code_page.h"
#include "platform/program.h"
#include "platform/system.h"
#include "setup/exit_code.h"
#include "setup/startup.h"
#include "setup/unattended.h"
#include "wizard/wizard_stages.h"
#include "wizard/wizard_texts.h"

namespace sfx {
namespace {

constexpr int kBitmapResource = 2;  // RT_BITMAP

// Stays on the first page instead of stepping below it. The arithmetic here and in Following
// relies on the stages being numbered consecutively in page order.
WizardStage Previous(WizardStage stage) {
  return stage == WizardStage::Welcome ? stage
                                       : static_cast<WizardStage>(static_cast<int>(stage) - 1);
}

WizardStage Following(WizardStage stage) {
  return stage == WizardStage::Finish ? stage
                                      : static_cast<WizardStage>(static_cast<int>(stage) + 1);
}

}  // namespace

void BackgroundTask::Start(std::function<void()> body) {
  // The previous thread is joined before its handle is replaced, so at most one body runs at a
  // time.
  Wait();
  thread_ = platform::Thread(std::move(body));
}

void BackgroundTask::Wait() {
  if (thread_.Joinable()) thread_.Join();
}

// --- Modal dialogs ----------------------------------------------------------------------------

void Wizard::EndModal() {
  // What waited runs after the caller of the dialog has acted on its answer.
  if (--FModalDepth == 0 && !deferred_.empty()) {
    FView.Post([this] {
      // The depth is tested again before each item, since an item may itself open a dialog. Each
      // item is taken off the queue before it runs, so a nested pass cannot run it twice.
      while (FModalDepth == 0 && !deferred_.empty()) {
        std::function<void()> work = std::move(deferred_.front());
        deferred_.erase(deferred_.begin());
        work();
      }
    });
  }
}

void Wizard::ShowModalMessage(MessageKind kind, const WideString& title, const WideString& text) {
  LogLine(FLog, {"message: ", title, ": ", text});
  ++FModalDepth;
  FView.ShowMessage(kind, title, text);
  EndModal();
}

// Runs the work at once when no dialog is open; otherwise queues it, and EndModal later runs the
// queue in order of arrival.
void Wizard::WhenNotModal(std::function<void()> work) {
  if (FModalDepth > 0) {
    deferred_.push_back(std::move(work));
  } else {
    work();
  }
}

Wizard::Wizard(WizardView& view, TVXArchiveFile& archive, InstallLog& log)
    : FView(view), FArchive(archive), FLog(log) {}

Wizard::~Wizard() {
  FClosing = true;  // a payload check still running stops at its next report
  if (FThread) FThread->Terminate();
  // Joined while the members still exist, because the task's body works through `this`.
  FTask.Wait();
  FThread.reset();
}

// --- Creation --------------------------------------------------------------------------------

void Wizard::FormCreate() {
  FProductName = FArchive.ProgramName();
  FFolder = FArchive.DestFolder.empty() ? WideString()
                                        : platform::AddTrailingBackslash(FArchive.DestFolder);
  FView.SetFolder(FFolder);
  if (const TVXArchiveSettings* settings = FArchive.Settings()) {
    FView.SetAppearance(AppearanceFromSetting(settings->Appearance));
  }
  LoadDescription();
  LoadLogo();
  SetupDetails();
  SetTexts();
  SetStage(WizardStage::Welcome);
}

void Wizard::SetTexts() {
  LocalizeForm(FView.Form(), [](int number, const WideString& fallback) {
    return gLanguages.GetText(number, fallback);
  });
  FView.SetCaption(FormatText(Text(texts::kWindowCaption), {FProductName}));
}

void Wizard::LoadDescription() {
  std::optional<std::string> block;
  if (FArchive.Container) {
    // The description block is looked up by the current language's code. When it is missing,
    // `block` stays empty and ChooseDescription has the settings' text and the product name to
    // work with.
    auto stream = FArchive.Container->GetStream("desc_" + gLanguages.GetCurrentCode());
    if (stream) block = std::move(stream).value();
  }
  const TVXArchiveSettings* settings = FArchive.Settings();
  FView.SetDescription(ChooseDescription(
      block, settings != nullptr ? settings->Description : WideString(), FProductName));
}

void Wizard::LoadLogo() {
  std::optional<PackedDib> picture;
  std::optional<std::string> block;
  if (FArchive.Container) {
    auto stream = FArchive.Container->GetStream("logo");
    if (stream) block = std::move(stream).value();
  }
  // The program's own LOGO resource is tried only when the package has no logo block; an
  // unreadable block does not fall back to it.
  if (block) {
    // A block that is not a bitmap the window can draw keeps the built-in picture.
    picture = ReadBitmapFile(*block);
  } else if (const auto resource = platform::LoadResourceBytes(kBitmapResource, u"LOGO")) {
    picture = ReadDib(*resource);
  }
  Logo logo;
  if (picture) logo.Picture = std::move(*picture);
  const bool built_in = logo.Picture.Bytes.empty();
  // The window's size follows from the picture's: 1000 x 200 is clamped to a logo of 600 x 314,
  // which gives a client area of 932 x 358.
  logo.Layout = LayoutForPicture(built_in ? kBuiltInLogoWidth : logo.Picture.Info.Width,
                                 built_in ? kBuiltInLogoHeight : logo.Picture.Info.Height);
  FView.SetLogo(logo);
}

void Wizard::SetupDetails() {
  const TVXArchiveSettings* settings = FArchive.Settings();
  if (settings == nullptr) return;
  const WideString& labels =
      gLanguages.IsDefaultLanguage() ? settings->DetailsLabelsRu : settings->DetailsLabels;
  const DetailLabels fields = DetailFieldLabels(labels);
  // Fields without a label stay hidden and are ignored by DetailsComplete. If no field has one,
  // FDetailsInUse is not set and SetStage skips the details page.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i]) continue;
    FView.ShowDetailField(i, *fields[i]);
    FDetailShown[i] = true;
    FDetailCaptions[i] = *fields[i];
    FDetailsInUse = true;
  }
}

bool Wizard::DetailsComplete() const {
  for (size_t i = 0; i < kDetailFieldCount; ++i) {
    if (FDetailShown[i] && FDetailValues[i].empty()) return false;
  }
  return true;
}

// --- Stages ----------------------------------------------------------------------------------

void Wizard::SetStage(WizardStage target) {
  // Stages that do not apply are passed over, on in the direction of the move.
  const bool backwards = target < FStage;
  for (;;) {
    const uint8_t skip = StageOf(target).skip;
    const bool skipped = ((skip & kSkipWithoutDetails) != 0 && !FDetailsInUse) ||
                         ((skip & kSkipWithoutProgram) != 0 && !FRunAvailable) ||
                         ((skip & kSkipBackwards) != 0 && backwards) ||
                         ((skip & kSkipOncePassed) != 0 && FCheckPassed);
    if (!skipped) break;
    target = backwards ? Previous(target) : Following(target);
  }
  FStage = target;
  if (StageOf(target).on_enter == StageAction::kCheckPackage && !FCheckPrepared) {
    PreparePackageCheck();  // shows the stage once the package is ready
    return;
  }
  ShowCurrentStage();
}

WizardState Wizard::StateFor(WizardStage stage) const {
  const StageRow& row = StageOf(stage);
  WizardState state;
  state.Stage = stage;
  state.Heading = StageHeading(stage, FProductName);
  state.Back = ButtonState{row.back_visible, row.back_enabled};
  state.Next.Visible = row.next != NextRule::kHidden;
  state.Next.Enabled = (row.next == NextRule::kFolderChosen && !FFolder.empty()) ||
                       (row.next == NextRule::kDetailsComplete && DetailsComplete()) ||
                       row.next == NextRule::kAlways;
  state.Cancel = ButtonState{row.cancel_visible, true};
  state.CancelCaption = Text(row.closes ? texts::kCloseButton : texts::kCancelButton);
  return state;
}

void Wizard::ShowCurrentStage() {
  FState = StateFor(FStage);
  const StageRow& row = StageOf(FStage);
  LogLine(FLog, {"page: ", std::string_view(row.log_name)});
  FView.ShowStage(FState);
  switch (row.on_enter) {
    case StageAction::kCheckPackage: CheckPackage(); break;
    case StageAction::kExtract: StartExtraction(); break;
    case StageAction::kRunProgram:
      if (FRunAvailable && FRunProgramChecked) {
        RunInstalledProgram();
      } else if (FRunAvailable) {
        FLog.Write("the installed program is not started (unchecked)");
      }
      break;
    case StageAction::kNone: break;
  }
}

void Wizard::SetNextEnabled(bool enabled) {
  // FState is changed together with the view, because btnNextClick trusts FState and not the
  // button on screen.
  FState.Next.Enabled = enabled;
  FView.SetButtonEnabled(WizardButton::kNext, enabled);
}

void Wizard::PreparePackageCheck() {
  FPreparing = true;
  FView.SetBusy(true);
  FView.ShowCheckOverlay(true);
  // Opening the archive and asking the web service (up to its time limit) happen off the
  // view's thread, so the window keeps painting meanwhile.
  StartTask(
      [](Wizard& wizard) {
        wizard.FTaskSucceeded = wizard.FArchive.Prepare(true, wizard.FLog).ok();
      },
      [](Wizard& wizard) { wizard.PrepareDone(wizard.FTaskSucceeded); });
}

// Runs `work` on the task's thread and then `done` on the view's thread. The dialog test sits
// inside the posted call, so FModalDepth is read on the view's thread, and `done` waits until open
// dialogs have been answered.
void Wizard::StartTask(void (*work)(Wizard&), void (*done)(Wizard&)) {
  FTask.Wait();  // the previous task's thread reads FTaskWork
  FTaskWork = work;
  FTask.Start([this, done] {
    try {
      FTaskWork(*this);
    } catch (const std::exception&) {
      // The work's result keeps its failure value; `done` reports it.
    }
    FView.Post([this, done] { WhenNotModal([this, done] { done(*this); }); });
  });
}

void Wizard::PrepareDone(bool prepared) {
  FPreparing = false;
  if (FClosing) {
    FView.Close();
    return;
  }
  if (!prepared) {
    FailAndClose(MessageKind::kError, Text(texts::kPackageUnusableTitle),
                 Text(texts::kPackageUnusableText), kExitCheckFailed);
    return;
  }
  FRunAvailable = !FArchive.RunFile.empty();
  FView.ShowCheckOverlay(false);
  FView.SetBusy(false);
  FCheckPrepared = true;
  // FStage already names the package check, so the page only has to be shown, which starts
  // CheckPackage.
  ShowCurrentStage();
}

void Wizard::CheckPackage() {
  StartTask(
      [](Wizard& wizard) {
        wizard.FTaskSucceeded =
            wizard.FArchive.VerifyZip(false, [&wizard](int percent, bool& stop) {
              // The report arrives on the task's thread, so the view is updated through Post;
              // `percent` is copied because the posted call runs later.
              wizard.FView.Post([&wizard, percent] { wizard.FView.SetCheckProgress(percent); });
              if (wizard.FClosing) stop = true;
            });
      },
      [](Wizard& wizard) { wizard.CheckDone(wizard.FTaskSucceeded); });
}

void Wizard::CheckDone(bool passed) {
  if (FClosing) {  // closing was confirmed during the check: nothing more happens
    FView.Close();
    return;
  }
  if (!passed) {
    FLog.Write("payload check: the payload does not match its checksum");
    FailAndClose(MessageKind::kPlain, Text(texts::kError), Text(texts::kPackageDamaged),
                 kExitPayloadDamaged);
    return;
  }
  FLog.Write("payload check: the payload matches its checksum");
  FView.Announce(Text(texts::kCheckPassed));
  FCheckPassed = true;
  SetStage(WizardStage::Extraction);
}

void Wizard::FailAndClose(MessageKind kind, const WideString& title, const WideString& text,
                          int code) {
  ShowModalMessage(kind, title, text);
  // Raised before Close so that FormCloseQuery agrees without asking the user.
  FClosing = true;
  FExitCode = code;
  FView.Close();
}

void Wizard::StartExtraction() {
  FView.SetPagesEnabled(false);
  FExtracting = true;
  // A cancel left over from an earlier run would make AskUser answer kCancel to every question of
  // this one.
  FCancelRequested = false;
  FView.SetBusy(true);
  FArchive.DestFolder = FFolder;
  LogLine(FLog, {"destination: ", FFolder});
  FThread.reset();  // the previous run's worker ended before its end was reported
  TExtractCaller& caller = *this;
  FThread = std::make_unique<TExtractThread>(FArchive.ZipSource(), FArchive.DestFolder,
                                             FArchive.Password, caller, FLog);
}

void Wizard::OnExtractionFinished(bool cancelled) {
  FView.SetBusy(false);
  FExtracting = false;
  FView.SetPagesEnabled(true);
  const bool was_cancelled = cancelled || FCancelRequested;
  const Status& result = FThread->Result();  // the thread that has just ended
  FExitCode = ExtractionExitCode(was_cancelled, result);
  if (FClosing) {  // closing was confirmed while the worker ran: it has ended, so close now
    if (was_cancelled) FView.ExtractionCancelled(FThread->FilesWritten());
    FView.Close();
    return;
  }
  if (FExitCode != kExitInstalled) {
    WideString title;
    WideString text;
    if (was_cancelled) {
      FView.SetItemProgress(0);
      FView.SetArchiveProgress(0);
      FView.SetFileLine(FormatText(Text(texts::kStoppedSummary),
                                   {static_cast<int64_t>(FThread ? FThread->FilesWritten() : 0)}));
      title = kSetupTitle;
      text = Text(texts::kCancelledByUser);
    } else {
      title = Text(texts::kError);
      text = ComposeExtractionError(result);
    }
    ShowModalMessage(MessageKind::kPlain, title, text);
    FState.Back.Enabled = true;
    FView.SetButtonEnabled(WizardButton::kBack, true);
    return;
  }
  SetStage(WizardStage::InstallComplete);  // passed over without a program to run
}

void Wizard::RunInstalledProgram() {
  // Plain joining works because FFolder was given its trailing backslash when it was set. A
  // missing file is only logged, and the finish page stays.
  const WideString path = FFolder + FArchive.RunFile;
  if (!platform::FileExists(path)) {
    LogLine(FLog, {"the installed program is not there: ", path});
    return;
  }
  LogLine(FLog, {"starting the installed program: ", path});
  FView.ShellOpen(path);
}

// --- The user's actions ------------------------------------------------------------------------

void Wizard::btnBackClick() {
  if (FPreparing || !ButtonActive(FState.Back)) return;
  SetStage(Previous(FStage));
}

void Wizard::btnNextClick() {
  if (FPreparing || !ButtonActive(FState.Next)) return;
  if (FStage == WizardStage::Details) {
    for (size_t i = 0; i < kDetailFieldCount; ++i) {
      if (!FDetailShown[i]) continue;
      LogLine(FLog, {"details: ", FDetailCaptions[i], ": ", FDetailValues[i]});
    }
  }
  SetStage(Following(FStage));
}

void Wizard::StopExtraction() {
  FCancelRequested = true;
  if (FThread) FThread->Terminate();
  // Said at once: the files under way are finished or removed before the worker ends.
  FView.SetFileLine(Text(texts::kStopping));
}

void Wizard::btnCancelClick() {
  if (!ButtonActive(FState.Cancel)) return;
  if (FExtracting) {
    FLog.Write("cancel pressed: stopping the extraction");
    StopExtraction();
    return;
  }
  if (FormCloseQuery()) FView.Close();
}

void Wizard::btnBrowseClick() {
  if (FPreparing || FStage != WizardStage::Welcome) return;
  // The folder dialog counts as modal too, so results arriving meanwhile wait and a second closing
  // question is refused.
  ++FModalDepth;
  const WideString chosen = FView.BrowseForFolder(Text(texts::kChooseFolderTitle), FFolder);
  EndModal();
  if (chosen.empty()) {
    FLog.Write("folder not changed");
    return;
  }
  FFolder = platform::AddTrailingBackslash(chosen);
  LogLine(FLog, {"folder chosen: ", FFolder});
  FView.SetFolder(FFolder);
  // Next was disabled if the package named no destination folder; a chosen one makes it usable.
  SetNextEnabled(true);
}

void Wizard::btnOpenFolderClick() {
  if (FStage != WizardStage::Finish) return;
  const WideString folder = platform::AddTrailingBackslash(FFolder);
  LogLine(FLog, {"opening the folder: ", folder});
  FView.ShellOpen(folder);
}

void Wizard::btnDoAbuseClick() {
  if (FStage != WizardStage::Finish) return;
  const std::string address = FArchive.ComplaintUrl();
  if (address.empty()) return;
  const WideString page = platform::AnsiToWide(address);
  LogLine(FLog, {"opening the complaint page: ", page});
  FView.ShellOpen(page);
}

// Keeps the text whatever the page, but updates Next only on the details page. With two fields
// shown and one still empty, Next stays disabled until the second has text.
void Wizard::RegDataChange(size_t index, const WideString& text) {
  if (index >= kDetailFieldCount) return;
  FDetailValues[index] = text;
  if (FStage == WizardStage::Details) SetNextEnabled(DetailsComplete());
}

// Read when the finish page is shown; a later change starts nothing.
void Wizard::chkRunInstalledProgramClick(bool checked) { FRunProgramChecked = checked; }

bool Wizard::FormCloseQuery() {
  if (StageOf(FStage).closes || FClosing) {
    FClosing = true;
    return !FExtracting;
  }
  if (FModalDepth > 0) return false;  // a question is open already
  ++FModalDepth;
  LogLine(FLog, {"question: ", Text(texts::kExitTitle), ": ", Text(texts::kExitQuestion)});
  // Nothing more is written while the user decides; a Yes then stops the extraction where the
  // question held it.
  if (FExtracting && FThread) FThread->Pause(true);
  const bool yes = FView.AskYesNo(Text(texts::kExitTitle), Text(texts::kExitQuestion));
  FLog.Write(yes ? "answer: yes" : "answer: no");
  if (yes && FExtracting && FThread) FThread->Terminate();
  if (FThread) FThread->Pause(false);
  EndModal();
  if (!yes) return false;
  FClosing = true;
  if (FExtracting) {
    // The worker stops at its next check; the wizard closes when it has ended.
    StopExtraction();
    return false;
  }
  return true;
}

// --- The extraction's calls ----------------------------------------------------------------

void Wizard::Synchronize(FunctionRef<void()> work) { FView.Synchronize(work); }

void Wizard::ShowProgress(const ExtractProgressInfo& info) {
  for (const ExtractProgressInfo::StartedEntry& entry : info.started) FView.AddLogLine(entry.name);
  // Once Cancel was pressed the line says that the extraction stops, not what it still finishes.
  if (!info.started.empty() && !FCancelRequested) {
    const ExtractProgressInfo::StartedEntry& last = info.started.back();
    FView.SetFileLine(FormatText(
        Text(texts::kExtractingFile),
        {static_cast<int64_t>(last.ordinal), static_cast<int64_t>(info.total_entries), last.name}));
  }
  if (info.item_percent > 0) FView.SetItemProgress(info.item_percent);
  if (info.archive_percent >= 0) {
    FView.SetArchiveProgress(info.archive_percent);
    FView.SetTransferred(info.total_done, info.total_size);
  }
}

PromptAnswer Wizard::AskUser(const WideString& text, unsigned buttons, ExtractQuestion) {
  // Once the user has cancelled or is closing, further questions are answered without a dialog, so
  // the extraction is not held up waiting.
  if (FCancelRequested || FClosing) return PromptAnswer::kCancel;
  ++FModalDepth;
  const PromptAnswer answer = FView.AskConfirm(text, buttons);
  EndModal();
  return answer;
}

void Wizard::ExtractionFinished(bool cancelled) {
  // Handling the end may show a message or close the window, so it waits until no other dialog is
  // open.
  WhenNotModal([this, cancelled] { OnExtractionFinished(cancelled); });
}

}  // namespace sfx
