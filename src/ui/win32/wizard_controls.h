// The identities of the wizard's windows and controls: the window class names and the control
// ids. Shared by the window and by the tests that drive it through window messages.
#pragma once

namespace sfx::ui {

inline constexpr wchar_t kWizardWindowClass[] = L"SfxSetupWizard";
inline constexpr wchar_t kPanelClass[] = L"SfxSetupPanel";
inline constexpr wchar_t kConfirmDialogClass[] = L"SfxSetupConfirm";
inline constexpr wchar_t kLanguageChooserClass[] = L"SfxSetupLanguage";

// Control ids of the wizard window. Pages are panels inside the content area; ids are unique
// in the whole window.
enum ControlId : int {
  kIdBase = 1000,  // the content area right of the logo
  kIdStage,        // the stage's heading
  kIdDelim,        // the line above the buttons
  kIdBack,
  kIdNext,
  kIdCancel,
  kIdLogo,        // the logo column's picture (a control, so that screen readers can name it)
  kIdLiveRegion,  // what the window announces to screen readers (no size)

  kIdPageWelcome = 1100,
  kIdDescription,
  kIdDelim0,
  kIdFolderNotice,
  kIdFolder,
  kIdBrowse,
  kIdCheckOverlay,
  kIdCheckNotice,

  kIdPageDetails = 1200,
  kIdDetailLabel0 = 1201,  // to 1205
  kIdDetailEdit0 = 1211,   // to 1215

  kIdPageCheck = 1300,
  kIdCheckCaption,
  kIdCheckProgress,

  kIdPageExtraction = 1400,
  kIdFileName,
  kIdItemProgress,
  kIdArchiveProgress,
  kIdLog,

  kIdPageInstallComplete = 1500,
  kIdCompleteNotice,
  kIdRunProgram,

  kIdPageFinish = 1600,
  kIdFinishNotice,
  kIdOpenFolder,
  kIdComplain,
};

// The confirmation dialog's buttons: IDYES, IDNO and IDCANCEL, and these two.
inline constexpr int kIdNoToAll = 10;
inline constexpr int kIdYesToAll = 11;
// The language chooser's list; its button is IDOK.
inline constexpr int kIdLanguageList = 100;

}  // namespace sfx::ui
