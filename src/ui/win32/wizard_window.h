// The wizard's window: the logo column, the content area with one page per stage, and the
// Back / Next / Cancel buttons. It renders what the wizard (the presenter) tells it and forwards
// the user's actions to it. The controls are described by a table of data (kind, id, Tag,
// design rectangle at 96 DPI, anchors, font); the window scales them to the monitor's DPI.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/function_ref.h"
#include "platform/threads.h"
#include "ui/win32/accessibility.h"
#include "ui/win32/appearance.h"
#include "ui/win32/window.h"
#include "wizard/wizard.h"
#include "wizard/wizard_view.h"

namespace sfx::ui {

// WizardView first: as the primary base its many functions need no thunks and no second
// vtable entries, which the stub pays for in code, unwind tables and relocations (the form the
// localizer walks is a member for the same reason).
class WizardWindow final : public WizardView, public Window {
 public:
  // `forced_dpi` lays the window out for that DPI instead of the monitor's (tests).
  explicit WizardWindow(unsigned forced_dpi = 0);
  // The rows of the control table (checked against the table where it is defined).
  static constexpr size_t kControlCount = 42;
  ~WizardWindow() override;

  // Creates the window, hidden, with all its controls. False when the system refuses.
  bool Create();
  // The wizard that receives the user's actions; set before the window is shown.
  void Attach(Wizard& wizard) { wizard_ = &wizard; }
  // Shows the window centred on the screen, with the keyboard focus on its default button.
  void Show();
  // Runs the message loop until the window has been destroyed.
  static void RunMessageLoop(HWND window);

  // The control, or null while its page has not been shown yet.
  HWND Control(int id) const;
  // Creates every page now (tests look at controls of pages not shown).
  void EnsureAllPages();
  unsigned Dpi() const { return dpi_; }
  HFONT FontOf(int id) const;

  // WizardView.
  LocalizableForm& Form() override { return form_; }
  void SetCaption(const WideString& caption) override;
  void SetLogo(const Logo& logo) override;
  void SetDescription(const DescriptionContent& description) override;
  void ShowDetailField(size_t index, const WideString& label) override;
  void SetFolder(const WideString& folder) override;
  void SetAppearance(Appearance appearance) override;
  void ShowStage(const WizardState& state) override;
  void SetButtonEnabled(WizardButton button, bool enabled) override;
  void SetPagesEnabled(bool enabled) override;
  void SetBusy(bool busy) override;
  void ShowCheckOverlay(bool shown) override;
  void SetCheckProgress(int percent) override;
  void SetFileLine(const WideString& text) override;
  void SetItemProgress(int percent) override;
  void SetArchiveProgress(int percent) override;
  void AddLogLine(const WideString& line) override;
  void Announce(const WideString& text) override;
  void ShowMessage(MessageKind kind, const WideString& title, const WideString& text) override;
  bool AskYesNo(const WideString& title, const WideString& text) override;
  PromptAnswer AskConfirm(const WideString& text, unsigned buttons) override;
  WideString BrowseForFolder(const WideString& title, const WideString& initial) override;
  void ShellOpen(const WideString& target) override;
  void Close() override;
  void Post(std::function<void()> work) override;
  void Synchronize(FunctionRef<void()> work) override;

 private:
  class LocalizedControl;

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
  void OnCommand(int id, int code, HWND control);
  LRESULT OnControlColour(HDC dc, HWND control);
  // The palette for the appearance and the system as they are now: brushes, the title bar, the
  // controls' themes and the description's colours; ApplyAppearance repaints with them too.
  void ApplyPalette();
  void ApplyAppearance();
  void ColourDescription();
  void DrawLogo(HDC dc);
  void CreateFonts();
  bool CreateRow(size_t row);
  void EnsurePage(int page);
  void ComputeLayout();
  void Layout();
  void ApplyWindowSize(const RECT* suggested);
  void ResizeWindow(const RECT* suggested);
  unsigned FrameDpi() const;
  void RunPosted();
  void FlushLog();
  void FocusDefault();
  void MarkMnemonics(int page);
  // The name a screen reader reads for a control that has no text of its own.
  void NameControl(size_t row);
  void AnnounceProgress(int percent);
  // A message box is mirrored, and reads right to left, with both flags.
  UINT ReadingOrder() const { return right_to_left_ ? MB_RTLREADING | MB_RIGHT : 0; }

  // LocalizableForm over the table's controls.
  class ControlForm final : public LocalizableForm {
   public:
    explicit ControlForm(WizardWindow& window) : window_(window) {}
    int Tag() const override { return 0; }
    WideString Caption() const override;
    void SetCaption(const WideString& caption) override { window_.SetCaption(caption); }
    size_t ComponentCount() const override;
    LocalizableComponent& Component(size_t index) override;

   private:
    WizardWindow& window_;
  };

  unsigned forced_dpi_;
  unsigned dpi_ = 96;
  Wizard* wizard_ = nullptr;
  // By table row: the control (null until created), its text (kept for controls not created
  // yet) and its place in the parent.
  std::array<HWND, kControlCount> controls_{};
  std::array<WideString, kControlCount> texts_;
  std::array<RECT, kControlCount> places_{};
  FontHandle fonts_[4];
  Appearance appearance_ = Appearance::kDynamic;
  Palette palette_;
  BrushHandle brushes_[kSurfaceCount];   // by Surface
  bool description_recoloured_ = false;  // its text has taken a colour of the palette
  ScreenReaderSupport readers_;
  int announced_percent_ = 0;  // the last step of progress said, on this page
  BitmapHandle logo_;
  Logo logo_info_;
  bool busy_ = false;
  bool right_to_left_ = false;  // the process mirrors its windows (a right-to-left language)
  WizardState state_;
  WideString pending_log_;
  std::array<std::unique_ptr<LocalizableComponent>, kControlCount>
      components_;  // null until created
  ControlForm form_{*this};

  std::atomic<HWND> live_{nullptr};  // the window while its messages are served
  platform::Mutex posted_mutex_;
  std::vector<std::function<void()>> posted_;
};

}  // namespace sfx::ui
