// The wizard's view: what a window (or a terminal) must be able to show and ask. The view is
// passive: it renders what the presenter (Wizard) tells it and forwards the user's actions to
// the presenter's handlers. Every method runs on the view's thread unless it says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/function_ref.h"
#include "common/text.h"
#include "localization/form_localizer.h"
#include "setup/extract_thread.h"
#include "wizard/logo.h"

namespace sfx {

// The stages in their order; the previous and the next stage are the neighbours in this order.
enum class WizardStage { Welcome, Details, PackageCheck, Extraction, InstallComplete, Finish };

enum class WizardButton { kBack, kNext, kCancel };

struct ButtonState {
  bool Visible = false;
  bool Enabled = false;
};

// What one stage shows: its page (the page of `Stage` in front and enabled, every other page
// disabled), its heading and the navigation buttons.
struct WizardState {
  WizardStage Stage = WizardStage::Welcome;
  WideString Heading;
  ButtonState Back;
  ButtonState Next;
  ButtonState Cancel;
  WideString CancelCaption;
};

// The description box's content: an RTF document, or plain text.
struct DescriptionContent {
  bool IsRtf = false;
  std::string Rtf;  // the document's bytes when IsRtf
  WideString Text;  // the text otherwise
  // Text is the built-in welcome text (the package has no description of its own), which a
  // view whose user meets other controls than the window's may word its own way.
  bool IsBuiltInWelcome = false;
};

// How the window looks: as the system's app theme says (light or dark, and switching with it
// while open), or always light or dark. High contrast, when on, wins over all three.
enum class Appearance { kDynamic, kLight, kDark };

// The publisher's setting: "light", "dark"; any other text or none, dynamic.
Appearance AppearanceFromSetting(WideStringView setting);

// Message boxes: with the error icon, or with none.
enum class MessageKind { kPlain, kError };

// The number of details fields on the details page.
inline constexpr size_t kDetailFieldCount = 5;

class WizardView {
 public:
  virtual ~WizardView() = default;

  // --- Creation: texts, picture and layout -------------------------------------------------
  // The view's elements for translation by their Tag.
  virtual LocalizableForm& Form() = 0;
  virtual void SetCaption(const WideString& caption) = 0;
  // The picture of the logo column and the window's layout that follows from it.
  virtual void SetLogo(const Logo& logo) = 0;
  virtual void SetDescription(const DescriptionContent& description) = 0;
  // Shows details field `index` (below kDetailFieldCount) with its label.
  virtual void ShowDetailField(size_t index, const WideString& label) = 0;
  // The destination folder shown on the welcome page.
  virtual void SetFolder(const WideString& folder) = 0;
  // Light, dark or following the system; before the window shows. Views without colours of
  // their own ignore it.
  virtual void SetAppearance(Appearance /*appearance*/) {}

  // --- Stages ---------------------------------------------------------------------------------
  virtual void ShowStage(const WizardState& state) = 0;
  virtual void SetButtonEnabled(WizardButton button, bool enabled) = 0;
  // Enables or disables the content area as a whole (heading and pages).
  virtual void SetPagesEnabled(bool enabled) = 0;
  // The busy (hourglass) cursor over the window, or the normal one.
  virtual void SetBusy(bool busy) = 0;
  // The notice over the welcome page while the package is opened and the web service asked;
  // the separator line above the folder is hidden while it shows.
  virtual void ShowCheckOverlay(bool shown) = 0;
  virtual void SetCheckProgress(int percent) = 0;
  // The extraction page: the current-file line, the entry's and the archive's progress, and
  // one more line of the log.
  virtual void SetFileLine(const WideString& text) = 0;
  virtual void SetItemProgress(int percent) = 0;
  virtual void SetArchiveProgress(int percent) = 0;
  // The bytes behind the archive's progress: extracted so far, and in all. For views that show
  // a rate; the window shows none.
  virtual void SetTransferred(uint64_t /*done*/, uint64_t /*total*/) {}
  virtual void AddLogLine(const WideString& line) = 0;
  // Tells screen readers something the window shows only in passing (the package check's
  // result); views that announce nothing ignore it.
  virtual void Announce(const WideString& /*text*/) {}

  // --- Dialogs: modal and owned by the window -------------------------------------------------
  virtual void ShowMessage(MessageKind kind, const WideString& title, const WideString& text) = 0;
  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(const WideString& title, const WideString& text) = 0;
  // The confirmation dialog with the buttons of `buttons` (PromptButton flags) in the order
  // Yes, No, Cancel, No to all, Yes to all; Yes is the default, Escape and closing answer
  // Cancel.
  virtual PromptAnswer AskConfirm(const WideString& text, unsigned buttons) = 0;
  // The system's folder dialog starting at `initial`; empty when cancelled or when the chosen
  // item is not a file-system folder.
  virtual WideString BrowseForFolder(const WideString& title, const WideString& initial) = 0;

  // --- Actions --------------------------------------------------------------------------------
  // Hands a file, folder or web address to the system to open; does not wait.
  virtual void ShellOpen(const WideString& target) = 0;
  // Ends the wizard: the window goes away without asking anything (the presenter has decided).
  virtual void Close() = 0;
  // The extraction stopped because the user closed the wizard, after `files_written` files got
  // their final names (none is left half-written): a view that stays on the screen says so.
  virtual void ExtractionCancelled(size_t /*files_written*/) {}

  // --- Threads --------------------------------------------------------------------------------
  // From any thread: runs `work` later on the view's thread. Work still pending when the view's
  // message loop has ended is dropped.
  virtual void Post(std::function<void()> work) = 0;
  // From another thread only: runs `work` on the view's thread and returns when it has run.
  // Returns at once, without running it, when the view is gone.
  virtual void Synchronize(FunctionRef<void()> work) = 0;
};

}  // namespace sfx
