// The wizard on a terminal: a second view of the same presenter as the window. It prints each
// stage as it comes (heading, page text), asks what the stage needs on the terminal (the folder
// with line editing, the details fields, one-key questions), shows the package check and the
// extraction as progress lines redrawn in place under the scrolling log, and forwards every
// answer to the presenter as the window forwards clicks. Ctrl+C is the window's close box.
// Everything runs on the thread that calls Run, except Post and Synchronize.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/function_ref.h"
#include "localization/text_ids.h"
#include "ui/terminal/terminal.h"
#include "wizard/wizard.h"
#include "wizard/wizard_view.h"

namespace sfx::terminal {

class TerminalView final : public WizardView, private LocalizableForm {
 public:
  // `product_name` is the package's program, for the view's own texts. Without
  // `show_progress` (--noprogress) the package check and the extraction show their log lines
  // and messages, but no progress lines.
  TerminalView(Terminal& terminal, WideString product_name, bool show_progress = true);
  ~TerminalView() override;

  // The wizard that receives the user's answers; set before FormCreate.
  void Attach(Wizard& wizard) { wizard_ = &wizard; }
  // Serves the wizard until it closes the view.
  void Run();

  // WizardView.
  LocalizableForm& Form() override { return *this; }
  void SetCaption(const WideString& caption) override;
  void SetLogo(const Logo&) override {}  // a terminal has no picture
  void SetDescription(const DescriptionContent& description) override;
  void ShowDetailField(size_t index, const WideString& label) override;
  void SetFolder(const WideString& folder) override { folder_ = folder; }
  void ShowStage(const WizardState& state) override;
  void SetButtonEnabled(WizardButton button, bool enabled) override;
  void SetPagesEnabled(bool enabled) override { pages_enabled_ = enabled; }
  void SetBusy(bool busy) override;
  void ShowCheckOverlay(bool shown) override;
  void SetCheckProgress(int percent) override;
  void SetFileLine(const WideString& text) override;
  void SetItemProgress(int percent) override;
  void SetArchiveProgress(int percent) override;
  void SetTransferred(uint64_t done, uint64_t total) override;
  void AddLogLine(const WideString& line) override;
  void ShowMessage(MessageKind kind, const WideString& title, const WideString& text) override;
  bool AskYesNo(const WideString& title, const WideString& text) override;
  PromptAnswer AskConfirm(const WideString& text, unsigned buttons) override;
  WideString BrowseForFolder(const WideString& title, const WideString& initial) override;
  void ShellOpen(const WideString& target) override;
  void Close() override;
  void ExtractionCancelled(size_t files_written) override;
  void Post(std::function<void()> work) override;
  void Synchronize(FunctionRef<void()> work) override;

 private:
  class Element;
  enum class StatusKind { kNone, kCheck, kExtraction };

  // LocalizableForm over the texts this view shows by Tag.
  int Tag() const override { return 0; }
  WideString Caption() const override { return caption_; }
  size_t ComponentCount() const override;
  LocalizableComponent& Component(size_t index) override;
  WideString ElementText(const texts::TextId& id) const;

  // The loop's steps.
  void RunQueued();
  void HandleEvents(unsigned events);
  bool AwaitsUser() const;
  void Interact();
  void CloseRequest();
  void AskFolder();
  void AskDetails();
  void AskRunProgram();
  void AskFinish();
  void AskButtons();

  // Output.
  void Line(const std::string& utf8 = std::string());
  void Paragraphs(const WideString& text, const char* style = nullptr);
  std::string Styled(const std::string& utf8, const char* style) const;
  void ClearStatus();
  void DrawStatus();
  void FreezeStatus();
  // Waits for one of `keys` after printing `prompt`. Enter gives `enter_key`, Escape
  // `escape_key`, the end of the input `end_key` (0: not accepted / kEndKey); Ctrl+C gives
  // kInterruptKey.
  static constexpr char kInterruptKey = 3;
  static constexpr char kEndKey = 4;
  char Choose(const std::string& prompt, const std::string& keys, char enter_key, char escape_key,
              char end_key);

  Terminal& terminal_;
  const WideString product_name_;
  const bool show_progress_;
  Wizard* wizard_ = nullptr;

  WideString caption_;
  WideString folder_;
  DescriptionContent description_;
  std::vector<std::pair<size_t, WideString>> detail_fields_;
  std::vector<std::unique_ptr<Element>> elements_;
  WizardState state_;
  bool have_stage_ = false;
  bool pages_enabled_ = true;
  bool busy_ = false;
  bool closed_ = false;
  bool hung_up_ = false;
  bool abandoned_ = false;    // the current question was left with Ctrl+C or the end of input
  size_t page_rows_ = 0;      // rows written since the user last answered
  bool skip_paging_ = false;  // a page's question was left: the rest comes unpaged
  bool deferred_interrupt_ = false;  // Ctrl+C at a page's question, for the loop to act on

  // The progress lines.
  StatusKind status_ = StatusKind::kNone;
  size_t status_rows_ = 0;             // progress lines now on the screen
  std::vector<size_t> status_widths_;  // their widths in columns
  bool status_dirty_ = false;
  int check_percent_ = 0;
  WideString file_line_;
  int item_percent_ = 0;
  int archive_percent_ = 0;
  std::vector<WideString> pending_log_;
  std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> rate_samples_;
  // Where the terminal cannot redraw: the progress last written and when.
  std::string plain_status_text_;
  std::chrono::steady_clock::time_point plain_status_written_{};
  bool freezing_ = false;  // the stage's last progress is being written

  // Work from other threads.
  struct Work {
    std::function<void()> run;
    bool* done = nullptr;  // set for Synchronize, under mutex_
  };
  std::mutex mutex_;
  std::condition_variable ran_;
  std::deque<Work> queue_;
  bool gone_ = false;  // the loop has ended: nothing more runs
};

}  // namespace sfx::terminal
