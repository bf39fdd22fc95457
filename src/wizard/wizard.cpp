#include "wizard/wizard.h"

#include <exception>
#include <utility>

#include "common/helpers.h"
#include "localization/format_text.h"
#include "localization/languages.h"
#include "platform/code_page.h"
#include "platform/program.h"
#include "platform/system.h"
#include "setup/startup.h"
#include "setup/unattended.h"
#include "wizard/wizard_texts.h"

namespace sfx {
namespace {

constexpr int kBitmapResource = 2;  // RT_BITMAP

WizardStage Previous(WizardStage stage) {
  return stage == WizardStage::Welcome ? stage
                                       : static_cast<WizardStage>(static_cast<int>(stage) - 1);
}

WizardStage Following(WizardStage stage) {
  return stage == WizardStage::Finish ? stage
                                      : static_cast<WizardStage>(static_cast<int>(stage) + 1);
}

std::string_view StageName(WizardStage stage) {
  switch (stage) {
    case WizardStage::Welcome: return "welcome";
    case WizardStage::Details: return "details";
    case WizardStage::PackageCheck: return "package check";
    case WizardStage::Extraction: return "extraction";
    case WizardStage::InstallComplete: return "installation complete";
    case WizardStage::Finish: return "finish";
  }
  return "unknown";
}

}  // namespace

void TBackgroundTask::Start(TWizardView& view, std::function<void()> work,
                            std::function<void()> done) {
  Wait();
  thread_ = platform::Thread([&view, work = std::move(work), done = std::move(done)]() mutable {
    try {
      work();
    } catch (const std::exception&) {
      // The work's result keeps its failure value; `done` reports it.
    }
    view.Post(std::move(done));
  });
}

void TBackgroundTask::Wait() {
  if (thread_.Joinable()) thread_.Join();
}

// --- Modal dialogs ----------------------------------------------------------------------------

void TWizard::EndModal() {
  // What waited runs after the caller of the dialog has acted on its answer.
  if (--modal_depth_ == 0 && !deferred_.empty()) {
    view_.Post([this] {
      while (modal_depth_ == 0 && !deferred_.empty()) {
        std::function<void()> work = std::move(deferred_.front());
        deferred_.erase(deferred_.begin());
        work();
      }
    });
  }
}

void TWizard::ShowModalMessage(TMessageKind kind, const WideString& title, const WideString& text) {
  LogLine(log_, {"message: ", title, ": ", text});
  ++modal_depth_;
  view_.ShowMessage(kind, title, text);
  EndModal();
}

void TWizard::WhenNotModal(std::function<void()> work) {
  if (modal_depth_ > 0) {
    deferred_.push_back(std::move(work));
  } else {
    work();
  }
}

TWizard::TWizard(TWizardView& view, TVXArchiveFile& archive, TInstallLog& log)
    : view_(view), archive_(archive), log_(log) {}

TWizard::~TWizard() {
  FClosing = true;  // a payload check still running stops at its next report
  if (FThread) FThread->Terminate();
  task_.Wait();
  FThread.reset();
}

// --- Creation --------------------------------------------------------------------------------

void TWizard::FormCreate() {
  FProductName = archive_.ProgramName();
  FFolder = archive_.DestFolder.empty() ? WideString() : platform::AddTrailingBackslash(archive_.DestFolder);
  view_.SetFolder(FFolder);
  LoadDescription();
  LoadLogo();
  SetupDetails();
  SetTexts();
  SetStage(WizardStage::Welcome);
}

void TWizard::SetTexts() {
  LocalizeForm(view_.Form(), [](int number, const WideString& fallback) {
    return gLanguages.GetText(number, fallback);
  });
  view_.SetCaption(FormatText(Text(texts::kWindowCaption), {FProductName}));
}

void TWizard::LoadDescription() {
  std::optional<std::string> block;
  if (archive_.Container) {
    auto stream = archive_.Container->GetStream("desc_" + gLanguages.GetCurrentCode());
    if (stream) block = std::move(stream).value();
  }
  const TVXArchiveSettings* settings = archive_.Settings();
  view_.SetDescription(
      ChooseDescription(block, settings != nullptr ? settings->Description : WideString(),
                        FProductName));
}

void TWizard::LoadLogo() {
  std::optional<TPackedDib> picture;
  std::optional<std::string> block;
  if (archive_.Container) {
    auto stream = archive_.Container->GetStream("logo");
    if (stream) block = std::move(stream).value();
  }
  if (block) {
    // A block that is not a bitmap the window can draw keeps the built-in picture.
    picture = ReadBitmapFile(*block);
  } else if (const auto resource = platform::LoadResourceBytes(kBitmapResource, u"LOGO")) {
    picture = ReadDib(*resource);
  }
  TLogo logo;
  if (picture) logo.Picture = std::move(*picture);
  const bool built_in = logo.Picture.Bytes.empty();
  logo.Layout = LayoutForPicture(built_in ? kBuiltInLogoWidth : logo.Picture.Info.Width,
                                 built_in ? kBuiltInLogoHeight : logo.Picture.Info.Height);
  view_.SetLogo(logo);
}

void TWizard::SetupDetails() {
  const TVXArchiveSettings* settings = archive_.Settings();
  if (settings == nullptr) return;
  const WideString& labels =
      gLanguages.IsDefaultLanguage() ? settings->DetailsLabelsRu : settings->DetailsLabels;
  const TDetailLabels fields = DetailFieldLabels(labels);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i]) continue;
    view_.ShowDetailField(i, *fields[i]);
    detail_shown_[i] = true;
    detail_labels_[i] = *fields[i];
    FDetailsInUse = true;
  }
}

bool TWizard::DetailsComplete() const {
  for (size_t i = 0; i < kDetailFieldCount; ++i) {
    if (detail_shown_[i] && detail_values_[i].empty()) return false;
  }
  return true;
}

// --- Stages ----------------------------------------------------------------------------------

void TWizard::SetStage(WizardStage target) {
  if (target == WizardStage::Details && !FDetailsInUse) target = WizardStage::PackageCheck;
  if (target == WizardStage::PackageCheck) {
    // The check is never entered backwards and never repeated once passed.
    if (target < FStage) {
      target = FDetailsInUse ? WizardStage::Details : WizardStage::Welcome;
    } else if (FCheckPassed) {
      target = WizardStage::Extraction;
    }
  }
  FStage = target;
  if (target == WizardStage::PackageCheck && !FCheckPrepared) {
    PreparePackageCheck();  // shows the stage once the package is ready
    return;
  }
  ShowCurrentStage();
}

TStageState TWizard::StateFor(WizardStage stage) const {
  TStageState state;
  state.Stage = stage;
  state.Heading = StageHeading(stage, FProductName);
  state.Back.Visible = stage == WizardStage::Details || stage == WizardStage::Extraction;
  state.Back.Enabled = stage == WizardStage::Details;
  state.Next.Visible = stage != WizardStage::PackageCheck && stage != WizardStage::Finish;
  state.Next.Enabled = (stage == WizardStage::Welcome && !FFolder.empty()) ||
                       (stage == WizardStage::Details && DetailsComplete()) ||
                       stage == WizardStage::InstallComplete;
  state.Cancel.Visible = stage != WizardStage::InstallComplete;
  state.Cancel.Enabled = true;
  state.CancelCaption =
      Text(stage == WizardStage::Finish ? texts::kCloseButton : texts::kCancelButton);
  return state;
}

void TWizard::ShowCurrentStage() {
  state_ = StateFor(FStage);
  LogLine(log_, {"page: ", StageName(FStage)});
  view_.ShowStage(state_);
  switch (FStage) {
    case WizardStage::PackageCheck:
      CheckPackage();
      break;
    case WizardStage::Extraction:
      StartExtraction();
      break;
    case WizardStage::Finish:
      if (FRunAvailable && run_program_checked_) {
        RunInstalledProgram();
      } else if (FRunAvailable) {
        log_.Write("the installed program is not started (unchecked)");
      }
      break;
    default:
      break;
  }
}

void TWizard::SetNextEnabled(bool enabled) {
  state_.Next.Enabled = enabled;
  view_.SetButtonEnabled(TWizardButton::Next, enabled);
}

void TWizard::PreparePackageCheck() {
  FPreparing = true;
  view_.SetBusy(true);
  view_.ShowCheckOverlay(true);
  // Opening the archive and asking the web service (up to its time limit) happen off the
  // view's thread, so the window keeps painting meanwhile.
  task_.Start(
      view_, [this] { task_succeeded_ = archive_.Prepare(true, log_).ok(); },
      [this] { WhenNotModal([this] { PrepareDone(task_succeeded_); }); });
}

void TWizard::PrepareDone(bool prepared) {
  FPreparing = false;
  if (FClosing) {
    view_.Close();
    return;
  }
  if (!prepared) {
    FailAndClose(TMessageKind::Error, Text(texts::kPackageUnusableTitle),
                 Text(texts::kPackageUnusableText), kExitCheckFailed);
    return;
  }
  FRunAvailable = !archive_.RunFile.empty();
  view_.ShowCheckOverlay(false);
  view_.SetBusy(false);
  FCheckPrepared = true;
  ShowCurrentStage();
}

void TWizard::CheckPackage() {
  task_.Start(
      view_,
      [this] {
        task_succeeded_ = archive_.VerifyZip(false, [this](int percent, bool& stop) {
          view_.Post([this, percent] { view_.SetCheckProgress(percent); });
          if (FClosing) stop = true;
        });
      },
      [this] { WhenNotModal([this] { CheckDone(task_succeeded_); }); });
}

void TWizard::CheckDone(bool passed) {
  if (FClosing) {  // closing was confirmed during the check: nothing more happens
    view_.Close();
    return;
  }
  if (!passed) {
    log_.Write("payload check: the payload does not match its checksum");
    FailAndClose(TMessageKind::Plain, Text(texts::kError), Text(texts::kPackageDamaged),
                 kExitPayloadDamaged);
    return;
  }
  log_.Write("payload check: the payload matches its checksum");
  FCheckPassed = true;
  SetStage(WizardStage::Extraction);
}

void TWizard::FailAndClose(TMessageKind kind, const WideString& title, const WideString& text,
                           int code) {
  ShowModalMessage(kind, title, text);
  FClosing = true;
  exit_code_ = code;
  view_.Close();
}

void TWizard::StartExtraction() {
  view_.SetPagesEnabled(false);
  FExtracting = true;
  FCancelRequested = false;
  view_.SetBusy(true);
  archive_.DestFolder = FFolder;
  LogLine(log_, {"destination: ", FFolder});
  FThread.reset();  // the previous run's worker ended before its end was reported
  TExtractCaller& caller = *this;
  FThread = std::make_unique<TExtractThread>(archive_.ZipSource(), archive_.DestFolder,
                                             archive_.Password, caller, log_);
}

void TWizard::OnExtractionFinished(bool cancelled) {
  view_.SetBusy(false);
  FExtracting = false;
  view_.SetPagesEnabled(true);
  const bool was_cancelled = cancelled || FCancelRequested;
  const int32_t code = FThread ? FThread->ResultCode() : -1;
  if (FClosing) {  // closing was confirmed while the worker ran: it has ended, so close now
    exit_code_ = was_cancelled ? kExitCancelled : code != 0 ? kExitExtractFailed : kExitInstalled;
    view_.Close();
    return;
  }
  if (was_cancelled || code != 0) {
    WideString title;
    WideString text;
    if (was_cancelled) {
      view_.SetItemProgress(0);
      view_.SetArchiveProgress(0);
      view_.SetFileLine(WideString());
      title = kSetupTitle;
      text = Text(texts::kCancelledByUser);
      exit_code_ = kExitCancelled;
    } else {
      title = Text(texts::kError);
      text = ComposeExtractionError(code, FThread->ErrorText());
      exit_code_ = kExitExtractFailed;
    }
    ShowModalMessage(TMessageKind::Plain, title, text);
    state_.Back.Enabled = true;
    view_.SetButtonEnabled(TWizardButton::Back, true);
    return;
  }
  exit_code_ = kExitInstalled;
  SetStage(FRunAvailable ? WizardStage::InstallComplete : WizardStage::Finish);
}

void TWizard::RunInstalledProgram() {
  const WideString path = FFolder + archive_.RunFile;
  if (!platform::FileExists(path)) {
    LogLine(log_, {"the installed program is not there: ", path});
    return;
  }
  LogLine(log_, {"starting the installed program: ", path});
  view_.ShellOpen(path);
}

// --- The user's actions ------------------------------------------------------------------------

void TWizard::btnBackClick() {
  if (FPreparing || !ButtonActive(state_.Back)) return;
  SetStage(Previous(FStage));
}

void TWizard::btnNextClick() {
  if (FPreparing || !ButtonActive(state_.Next)) return;
  if (FStage == WizardStage::Details) {
    for (size_t i = 0; i < kDetailFieldCount; ++i) {
      if (!detail_shown_[i]) continue;
      LogLine(log_, {"details: ", detail_labels_[i], ": ", detail_values_[i]});
    }
  }
  SetStage(Following(FStage));
}

void TWizard::btnCancelClick() {
  if (!ButtonActive(state_.Cancel)) return;
  if (FExtracting) {
    log_.Write("cancel pressed: stopping the extraction");
    FCancelRequested = true;
    if (FThread) FThread->Terminate();
    return;
  }
  if (FormCloseQuery()) view_.Close();
}

void TWizard::btnBrowseClick() {
  if (FPreparing || FStage != WizardStage::Welcome) return;
  ++modal_depth_;
  const WideString chosen = view_.BrowseForFolder(Text(texts::kChooseFolderTitle), FFolder);
  EndModal();
  if (chosen.empty()) {
    log_.Write("folder not changed");
    return;
  }
  FFolder = platform::AddTrailingBackslash(chosen);
  LogLine(log_, {"folder chosen: ", FFolder});
  view_.SetFolder(FFolder);
  SetNextEnabled(true);
}

void TWizard::btnOpenFolderClick() {
  if (FStage != WizardStage::Finish) return;
  const WideString folder = platform::AddTrailingBackslash(FFolder);
  LogLine(log_, {"opening the folder: ", folder});
  view_.ShellOpen(folder);
}

void TWizard::btnDoAbuseClick() {
  if (FStage != WizardStage::Finish) return;
  const std::string address = archive_.ComplaintUrl();
  if (address.empty()) return;
  const WideString page = platform::AnsiToWide(address);
  LogLine(log_, {"opening the complaint page: ", page});
  view_.ShellOpen(page);
}

void TWizard::RegDataChange(size_t index, const WideString& text) {
  if (index >= kDetailFieldCount) return;
  detail_values_[index] = text;
  if (FStage == WizardStage::Details) SetNextEnabled(DetailsComplete());
}

void TWizard::chkRunInstalledProgramClick(bool checked) { run_program_checked_ = checked; }

bool TWizard::FormCloseQuery() {
  if (FStage == WizardStage::Finish || FClosing) {
    FClosing = true;
    return !FExtracting;
  }
  if (modal_depth_ > 0) return false;  // a question is open already
  ++modal_depth_;
  LogLine(log_, {"question: ", Text(texts::kExitTitle), ": ", Text(texts::kExitQuestion)});
  const bool yes = view_.AskYesNo(Text(texts::kExitTitle), Text(texts::kExitQuestion));
  log_.Write(yes ? "answer: yes" : "answer: no");
  EndModal();
  if (!yes) return false;
  FClosing = true;
  if (FExtracting) {
    // The worker stops at its next check; the wizard closes when it has ended.
    FCancelRequested = true;
    if (FThread) FThread->Terminate();
    return false;
  }
  return true;
}

// --- The extraction's calls ----------------------------------------------------------------

void TWizard::Synchronize(FunctionRef<void()> work) { view_.Synchronize(work); }

void TWizard::ShowProgress(const TExtractProgressInfo& info) {
  for (const TExtractProgressInfo::StartedEntry& entry : info.started) view_.AddLogLine(entry.name);
  if (!info.started.empty()) {
    const TExtractProgressInfo::StartedEntry& last = info.started.back();
    view_.SetFileLine(FormatText(Text(texts::kExtractingFile),
                                 {static_cast<int64_t>(last.ordinal),
                                  static_cast<int64_t>(info.total_entries), last.name}));
  }
  if (info.item_percent > 0) view_.SetItemProgress(info.item_percent);
  if (info.archive_percent >= 0) {
    view_.SetArchiveProgress(info.archive_percent);
    view_.SetTransferred(info.total_done, info.total_size);
  }
}

TPromptAnswer TWizard::AskUser(const WideString& text, unsigned buttons, TExtractQuestion) {
  if (FCancelRequested || FClosing) return TPromptAnswer::kCancel;
  ++modal_depth_;
  const TPromptAnswer answer = view_.AskConfirm(text, buttons);
  EndModal();
  return answer;
}

void TWizard::ExtractionFinished(bool cancelled) {
  WhenNotModal([this, cancelled] { OnExtractionFinished(cancelled); });
}

}  // namespace sfx
