#include "ui/terminal/terminal_view.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "localization/format_text.h"
#include "localization/mnemonic.h"
#include "localization/text_ids.h"
#include "platform/system.h"
#include "ui/terminal/display_text.h"
#include "ui/terminal/progress_text.h"
#include "ui/terminal/rtf_text.h"

// POSIX has programs declare it; glibc declares it too, but only with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace sfx::terminal {
namespace {

constexpr const char* kBold = "1";
constexpr const char* kErrorStyle = "1;31";
constexpr const char* kNoticeStyle = "36";

// The texts this view shows by Tag, with their built-in defaults: the window's elements that
// have a counterpart on a terminal.
struct ElementRow {
  ComponentKind kind;
  texts::TextId id;
};
constexpr ElementRow kElements[] = {
    {ComponentKind::kLabel, texts::kFolderNotice},
    {ComponentKind::kButton, texts::kBrowseButton},
    {ComponentKind::kLabel, texts::kPackageCheckNotice},
    {ComponentKind::kLabel, texts::kPackageCheckLabel},
    {ComponentKind::kLabel, texts::kInstallCompleteLabel},
    {ComponentKind::kCheckBox, texts::kRunProgramCheckBox},
    {ComponentKind::kLabel, texts::kFinishNotice},
    {ComponentKind::kButton, texts::kOpenFolderButton},
    {ComponentKind::kButton, texts::kComplaintButton},
    {ComponentKind::kButton, texts::kBackButton},
    {ComponentKind::kButton, texts::kNextButton},
    {ComponentKind::kButton, texts::kCancelButton},
    // The terminal's own wording, where the window's speaks of its controls.
    {ComponentKind::kLabel, texts::kTerminalWelcomeText},
    {ComponentKind::kLabel, texts::kTerminalFolderNotice},
    {ComponentKind::kLabel, texts::kTerminalFinishNotice},
    {ComponentKind::kLabel, texts::kTerminalCancelled},
    {ComponentKind::kLabel, texts::kTerminalMore},
    {ComponentKind::kLabel, texts::kTerminalConfirmTitle},
    {ComponentKind::kButton, texts::kTerminalYes},
    {ComponentKind::kButton, texts::kTerminalNo},
    {ComponentKind::kButton, texts::kTerminalNoToAll},
    {ComponentKind::kButton, texts::kTerminalYesToAll},
};

// A legend of choices ("[o] Open folder  [r] Report this content  [Enter] Close ") in lines of
// at most `width` columns, broken between its choices (two blanks apart) and, for a choice
// longer than a line, at its blanks: never inside a word.
std::string WrapLegend(const std::string& legend, size_t width) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < legend.size()) {
    const size_t gap = legend.find("  ", start);
    const size_t end = gap == std::string::npos ? legend.size() : gap;
    std::string item = legend.substr(start, end - start);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) items.push_back(item);
    start = gap == std::string::npos ? legend.size() : legend.find_first_not_of(' ', gap);
    if (start == std::string::npos) break;
  }
  std::string out;
  size_t used = 0;
  for (const std::string& item : items) {
    const size_t item_width = TextWidth(Utf8ToWide(item));
    if (used > 0 && used + 2 + item_width <= width) {
      out += "  " + item;
      used += 2 + item_width;
      continue;
    }
    if (used > 0) out += "\n";
    const std::vector<WideString> pieces = WrapText(Utf8ToWide(item), width);
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) out += "\n";
      out += WideToUtf8(pieces[i]);
    }
    used = pieces.empty() ? 0 : TextWidth(pieces.back());
  }
  return out + " ";
}

std::string Utf8(WideStringView text) { return WideToUtf8(text); }

// White space and line breaks at the end of a text, which would only print empty lines.
WideString TrimEnd(WideString text) {
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ' ||
                           text.back() == u'\t')) {
    text.pop_back();
  }
  return text;
}

// A variable that is set but empty counts as no session, the same as one that is not set.
bool GraphicalSession() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// stat follows symbolic links, so a link to a folder is a folder; a path that cannot be examined
// is not.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Starts `path` as a program of its own, without waiting for it; it inherits the terminal.
void StartProgram(const std::string& path) {
  // posix_spawn takes pointers to non-const characters but does not change them, hence the cast.
  // The array must end with a null pointer.
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  (void)::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
}

}  // namespace

// Holds one text the view can show. SetText replaces the default, and since ElementText reads the
// element at each use, a new text appears the next time something is printed.
class TerminalView::Element final : public LocalizableComponent {
 public:
  Element(ComponentKind kind, int tag, WideString text)
      : kind_(kind), tag_(tag), text_(std::move(text)) {}
  ComponentKind Kind() const override { return kind_; }
  int Tag() const override { return tag_; }
  WideString Text() const override { return text_; }
  void SetText(const WideString& text) override { text_ = text; }

 private:
  ComponentKind kind_;
  int tag_;
  WideString text_;
};

TerminalView::TerminalView(Terminal& terminal, WideString product_name, bool show_progress)
    : terminal_(terminal), product_name_(std::move(product_name)), show_progress_(show_progress) {
  for (const ElementRow& row : kElements) {
    elements_.push_back(std::make_unique<Element>(row.kind, row.id.Number, row.id.Default));
  }
}

// Frees threads still waiting in Synchronize, which matters when Run was never entered or did not
// reach its end. Work still queued is dropped without being run.
TerminalView::~TerminalView() {
  std::lock_guard<std::mutex> lock(mutex_);
  gone_ = true;
  queue_.clear();
  ran_.notify_all();
}

size_t TerminalView::ComponentCount() const { return elements_.size(); }

LocalizableComponent& TerminalView::Component(size_t index) { return *elements_[index]; }

WideString TerminalView::ElementText(const texts::TextId& id) const {
  for (const auto& element : elements_) {
    // A terminal has no Alt key: a shortcut's mark is left out.
    if (element->Tag() == id.Number) return WithoutMnemonic(element->Text());
  }
  return id.Default;
}

// --- The loop -----------------------------------------------------------------------------------

void TerminalView::Run() {
  while (!closed_) {
    RunQueued();
    if (closed_) break;
    unsigned events = terminal_.TakeEvents();
    if (deferred_interrupt_) events |= kEventInterrupt;
    deferred_interrupt_ = false;
    skip_paging_ = false;
    HandleEvents(events);
    if (closed_) break;
    if (status_dirty_) DrawStatus();
    bool idle = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      idle = queue_.empty();
    }
    if (idle && AwaitsUser()) {
      Interact();
      continue;
    }
    // Progress held back on a terminal that cannot redraw is written within the second.
    if (idle) HandleEvents(terminal_.Wait(status_dirty_ ? 250 : -1));
  }
  FreezeStatus();
  std::lock_guard<std::mutex> lock(mutex_);
  gone_ = true;
  queue_.clear();
  ran_.notify_all();
}

void TerminalView::RunQueued() {
  while (!closed_) {
    // The item is moved out under the lock but run without it: work that itself calls Post would
    // otherwise lock mutex_ twice on the same thread.
    Work work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work.run();
    if (work.done != nullptr) {
      // The flag lives on the stack of the thread in Synchronize. It is set under the mutex so
      // that the waiting thread cannot miss the change between its test and its sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      *work.done = true;
      ran_.notify_all();
    }
  }
}

// A resize matters only while progress lines are shown, as they are laid out for the width. A
// hang-up is remembered for good, so that no later question waits for an answer, and it asks to
// close just as Ctrl+C does.
void TerminalView::HandleEvents(unsigned events) {
  if ((events & kEventResize) != 0 && status_ != StatusKind::kNone) status_dirty_ = true;
  if ((events & kEventHangUp) != 0) hung_up_ = true;
  if ((events & (kEventInterrupt | kEventHangUp)) != 0 && !closed_) CloseRequest();
}

// The wizard decides: if FormCloseQuery returns false the view stays open, and Run asks the
// stage's question again if it still awaits one.
void TerminalView::CloseRequest() {
  if (wizard_ != nullptr && wizard_->FormCloseQuery()) Close();
}

// Tells Run whether to ask or to sleep until an event. While the wizard is busy, the pages are
// disabled or the terminal has hung up, no question is asked whatever the stage.
bool TerminalView::AwaitsUser() const {
  if (!have_stage_ || busy_ || closed_ || hung_up_ || !pages_enabled_) return false;
  switch (state_.Stage) {
    case WizardStage::Welcome:
    case WizardStage::Details:
    case WizardStage::InstallComplete:
    case WizardStage::Finish: return true;
    case WizardStage::Extraction:
      // After a cancelled or failed extraction: Back, or Cancel.
      return state_.Back.Visible && state_.Back.Enabled;
    case WizardStage::PackageCheck: return false;
  }
  return false;
}

void TerminalView::Interact() {
  abandoned_ = false;
  page_rows_ = 0;  // what follows the user's answer starts a page
  switch (state_.Stage) {
    case WizardStage::Welcome: AskFolder(); break;
    case WizardStage::Details: AskDetails(); break;
    case WizardStage::InstallComplete: AskRunProgram(); break;
    case WizardStage::Finish: AskFinish(); break;
    default: AskButtons(); break;
  }
}

// --- The stages' questions ----------------------------------------------------------------------

void TerminalView::AskFolder() {
  // Leaving the prompt in BrowseForFolder returns an empty folder and sets abandoned_. That flag
  // is what tells a prompt left with Ctrl+C from one that was answered, and it keeps the wizard
  // from moving on.
  wizard_->btnBrowseClick();  // the folder prompt stands for the folder dialog
  if (abandoned_) {
    CloseRequest();
    return;
  }
  wizard_->btnNextClick();
}

void TerminalView::AskDetails() {
  // The fields are asked in the order ShowDetailField added them. The index handed back to the
  // wizard is the one it gave, not the position in this list.
  for (const auto& [index, label] : detail_fields_) {
    while (true) {
      const std::optional<std::string> value =
          terminal_.ReadLine(Utf8(PrintableText(label)) + ": ", std::string(), false);
      if (!value) {
        CloseRequest();
        return;
      }
      // Every shown field must hold something; white space counts.
      if (value->empty()) continue;
      wizard_->RegDataChange(index, Utf8ToWide(*value));
      break;
    }
  }
  wizard_->btnNextClick();
}

void TerminalView::AskRunProgram() {
  Line(Utf8(ElementText(texts::kInstallCompleteLabel)));
  // The two zeros make Escape ignored and let the end of the input come back as kEndKey, so it
  // closes the wizard instead of choosing yes or no.
  const char answer =
      Choose(Utf8(ElementText(texts::kRunProgramCheckBox)) + "? [Y/n] ", "yn", 'y', 0, 0);
  if (answer == kInterruptKey || answer == kEndKey) {
    CloseRequest();
    return;
  }
  wizard_->chkRunInstalledProgramClick(answer == 'y');
  wizard_->btnNextClick();
}

void TerminalView::AskFinish() {
  const std::string prompt = "[o] " + Utf8(ElementText(texts::kOpenFolderButton)) + "  [r] " +
                             Utf8(ElementText(texts::kComplaintButton)) + "  [Enter] " +
                             Utf8(WithoutMnemonic(state_.CancelCaption)) + " ";
  const char answer = Choose(prompt, "orc", 'c', 'c', 'c');
  switch (answer) {
    case 'o': wizard_->btnOpenFolderClick(); break;
    case 'r': wizard_->btnDoAbuseClick(); break;
    default: wizard_->btnCancelClick(); break;  // "Close": no question on the last page
  }
}

void TerminalView::AskButtons() {
  std::string prompt;
  std::string keys;
  const auto offer = [&](const ButtonState& button, char key, const WideString& caption) {
    if (!button.Visible || !button.Enabled) return;
    prompt += std::string("[") + key + "] " + Utf8(caption) + "  ";
    keys.push_back(key);
  };
  offer(state_.Back, 'b', ElementText(texts::kBackButton));
  offer(state_.Next, 'n', ElementText(texts::kNextButton));
  offer(state_.Cancel, 'c', WithoutMnemonic(state_.CancelCaption));
  const char answer = Choose(prompt, keys, 0, keys.find('c') != std::string::npos ? 'c' : 0, 0);
  switch (answer) {
    case 'b': wizard_->btnBackClick(); break;
    case 'n': wizard_->btnNextClick(); break;
    case 'c': wizard_->btnCancelClick(); break;
    default: CloseRequest(); break;
  }
}

char TerminalView::Choose(const std::string& prompt, const std::string& keys, char enter_key,
                          char escape_key, char end_key) {
  ClearStatus();
  const size_t width = terminal_.Columns() > 1 ? terminal_.Columns() - 1 : 1;
  const std::string legend = WrapLegend(prompt, width);
  bool shown = false;
  while (true) {
    const KeyPress key = terminal_.ReadKey(legend, shown);
    shown = true;
    char answer = 0;
    switch (key.kind) {
      case KeyPress::kInterrupt: answer = kInterruptKey; break;
      case KeyPress::kEnd: answer = end_key != 0 ? end_key : kEndKey; break;
      case KeyPress::kEnter: answer = enter_key; break;
      case KeyPress::kEscape: answer = escape_key; break;
      case KeyPress::kChar:
        if (key.ch < 0x80 && keys.find(static_cast<char>(key.ch)) != std::string::npos) {
          answer = static_cast<char>(key.ch);
        }
        break;
    }
    if (answer == 0) continue;
    page_rows_ = 0;
    // The letter typed is shown; Enter and the rest only end the line.
    terminal_.Write(key.kind == KeyPress::kChar        ? std::string(1, answer) + "\n"
                    : key.kind == KeyPress::kInterrupt ? std::string("^C\n")
                                                       : std::string("\n"));
    return answer;
  }
}

// --- Output -------------------------------------------------------------------------------------

std::string TerminalView::Styled(const std::string& utf8, const char* style) const {
  // Each styled piece ends with a reset, so a colour never runs on into the text printed after it.
  if (style == nullptr || !terminal_.Colour()) return utf8;
  return std::string("\x1b[") + style + "m" + utf8 + "\x1b[0m";
}

void TerminalView::Line(const std::string& utf8) {
  ClearStatus();
  terminal_.Write(utf8 + "\n");
  ++page_rows_;
}

void TerminalView::Paragraphs(const WideString& text, const char* style) {
  const size_t width = terminal_.Columns() > 1 ? terminal_.Columns() - 1 : 1;
  ClearStatus();
  // A text taller than the window comes a page at a time, so that its start does not scroll
  // away unread (the rows of the stage's heading and its question stay free).
  const size_t page = terminal_.Redraws() && terminal_.Rows() > 6 ? terminal_.Rows() - 3 : 0;
  std::string out;
  for (const WideString& line : WrapText(TrimEnd(text), width)) {
    if (page > 0 && page_rows_ >= page && !skip_paging_) {
      terminal_.Write(out);
      out.clear();
      page_rows_ = 0;
      const KeyPress key =
          terminal_.ReadKey(Styled(Utf8(ElementText(texts::kTerminalMore)), kBold));
      terminal_.Write("\r\x1b[K");
      if (key.kind == KeyPress::kInterrupt || key.kind == KeyPress::kEnd) {
        // The rest is shown at once, and the interrupt is taken as the close box once the
        // stage is on the screen.
        skip_paging_ = true;
        if (key.kind == KeyPress::kInterrupt) deferred_interrupt_ = true;
      }
    }
    out += Styled(Utf8(PrintableText(line)), line.empty() ? nullptr : style) + "\n";
    ++page_rows_;
  }
  terminal_.Write(out);
}

void TerminalView::ClearStatus() {
  if (status_rows_ == 0) return;
  // The rows the progress lines take now. After the window has narrowed they may take more
  // than one each: a terminal that reflows its lines wraps them, and lines written before the
  // program heard of the new width wrap on any terminal. Counting them as wrapped clears them
  // in every case; on a terminal that cut them instead, a log line or two above goes too.
  const size_t columns = terminal_.Columns();
  size_t rows = 0;
  for (const size_t width : status_widths_)
    rows += width == 0 ? 1 : (width + columns - 1) / columns;
  // The cursor rests on the last progress line, as DrawStatus ends without a line break. Back to
  // the first column, up to the first row, then erase to the end of the screen.
  std::string out = "\r";
  if (rows > 1) out += "\x1b[" + std::to_string(rows - 1) + "A";
  out += "\x1b[J";
  terminal_.Write(out);
  status_rows_ = 0;
  status_widths_.clear();
  // The progress is still going on, so Run draws it again below whatever the caller prints now.
  status_dirty_ = status_ != StatusKind::kNone;
}

void TerminalView::DrawStatus() {
  ClearStatus();
  status_dirty_ = false;
  std::string out;
  for (const WideString& line : pending_log_) out += Utf8(line) + "\n";
  pending_log_.clear();
  const size_t columns = terminal_.Columns();
  const auto visible_width = [](const std::string& line) {
    std::string plain;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x1b') {
        while (i < line.size() && line[i] != 'm') ++i;  // only colour sequences occur here
      } else {
        plain.push_back(line[i]);
      }
    }
    return TextWidth(Utf8ToWide(plain));
  };
  std::vector<std::string> lines;
  if (!show_progress_) {
    // Nothing to draw.
  } else if (status_ == StatusKind::kCheck) {
    lines.push_back(CheckStatus(check_percent_, columns, terminal_.Colour()));
  } else if (status_ == StatusKind::kExtraction) {
    std::optional<double> rate;
    if (rate_samples_.size() >= 2) {
      const auto& [first_time, first_bytes] = rate_samples_.front();
      const auto& [last_time, last_bytes] = rate_samples_.back();
      const double seconds = std::chrono::duration<double>(last_time - first_time).count();
      if (seconds >= 0.2) rate = static_cast<double>(last_bytes - first_bytes) / seconds;
    }
    const StatusLines status = ExtractionStatus(file_line_, item_percent_, archive_percent_, rate,
                                                columns, terminal_.Colour());
    lines = {status.entry, status.archive};
  }
  if (!terminal_.Redraws()) {
    // A terminal that cannot move its cursor gets the progress as lines of their own, at most
    // one set a second (and the last one when the stage ends), each written once.
    const auto now = std::chrono::steady_clock::now();
    const bool due = now - plain_status_written_ >= std::chrono::seconds(1) || freezing_;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (!lines.empty() && due && text != plain_status_text_) {
      out += text;
      plain_status_text_ = text;
      plain_status_written_ = now;
    } else if (!lines.empty() && text != plain_status_text_) {
      status_dirty_ = true;  // shown at the next second
    }
    terminal_.Write(out);
    return;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    status_widths_.push_back(visible_width(lines[i]));
  }
  status_rows_ = lines.size();
  terminal_.Write(out);
}

void TerminalView::FreezeStatus() {
  if (status_ == StatusKind::kNone && pending_log_.empty()) return;
  freezing_ = true;
  DrawStatus();
  freezing_ = false;
  if (status_rows_ > 0) terminal_.Write("\n");
  status_rows_ = 0;
  status_ = StatusKind::kNone;
  status_dirty_ = false;
}

// --- WizardView ----------------------------------------------------------------------------

void TerminalView::SetCaption(const WideString& caption) { caption_ = caption; }

void TerminalView::SetDescription(const DescriptionContent& description) {
  description_ = description;
}

void TerminalView::ShowDetailField(size_t index, const WideString& label) {
  detail_fields_.emplace_back(index, label);
}

void TerminalView::ShowStage(const WizardState& state) {
  FreezeStatus();
  page_rows_ = 0;  // a stage's page starts a page
  if (!have_stage_) Line(Styled(Utf8(PrintableText(caption_)), kBold));
  state_ = state;
  have_stage_ = true;
  Line();
  Paragraphs(state.Heading, kBold);
  switch (state.Stage) {
    case WizardStage::Welcome:
      if (description_.IsBuiltInWelcome) {
        // The built-in welcome speaks of buttons: the terminal's says which keys to press.
        Paragraphs(FormatText(ElementText(texts::kTerminalWelcomeText), {product_name_}));
      } else {
        Paragraphs(description_.IsRtf ? RtfToText(description_.Rtf) : description_.Text);
      }
      Line();
      Paragraphs(ElementText(texts::kTerminalFolderNotice));
      break;
    case WizardStage::PackageCheck:
      Paragraphs(ElementText(texts::kPackageCheckLabel));
      status_ = StatusKind::kCheck;
      check_percent_ = 0;
      status_dirty_ = true;
      break;
    case WizardStage::Extraction:
      status_ = StatusKind::kExtraction;
      rate_samples_.clear();
      status_dirty_ = true;
      break;
    case WizardStage::Finish: Paragraphs(ElementText(texts::kTerminalFinishNotice)); break;
    default: break;
  }
}

// Prints nothing. It changes the view's copy of the state, which AwaitsUser and AskButtons read
// when they next run.
void TerminalView::SetButtonEnabled(WizardButton button, bool enabled) {
  ButtonState& state = button == WizardButton::kBack   ? state_.Back
                       : button == WizardButton::kNext ? state_.Next
                                                       : state_.Cancel;
  state.Enabled = enabled;
}

void TerminalView::SetBusy(bool busy) {
  busy_ = busy;
  // The extraction has ended: its last progress stays on the screen above what follows.
  if (!busy && status_ == StatusKind::kExtraction) FreezeStatus();
}

void TerminalView::ShowCheckOverlay(bool shown) {
  if (shown) Paragraphs(ElementText(texts::kPackageCheckNotice), kNoticeStyle);
}

// Like the other progress setters, it only stores the value and marks the lines for redrawing, so
// several updates between two turns of the loop cost one redraw.
void TerminalView::SetCheckProgress(int percent) {
  check_percent_ = percent;
  if (status_ == StatusKind::kCheck) status_dirty_ = true;
}

void TerminalView::SetFileLine(const WideString& text) {
  file_line_ = text;
  if (status_ == StatusKind::kExtraction) status_dirty_ = true;
}

void TerminalView::SetItemProgress(int percent) {
  item_percent_ = percent;
  if (status_ == StatusKind::kExtraction) status_dirty_ = true;
}

void TerminalView::SetArchiveProgress(int percent) {
  archive_percent_ = percent;
  if (status_ == StatusKind::kExtraction) status_dirty_ = true;
}

void TerminalView::SetTransferred(uint64_t done, uint64_t /*total*/) {
  const auto now = std::chrono::steady_clock::now();
  // The front sample goes once the second is more than two seconds old. With samples at 0, 1.5 and
  // 2.5 seconds and one now at 4, the first goes and the rate covers 1.5 to 4. No redraw is
  // requested here; the new rate appears with the next one.
  rate_samples_.emplace_back(now, done);
  // The rate over the last two seconds or so.
  while (rate_samples_.size() > 2 && now - rate_samples_[1].first > std::chrono::seconds(2)) {
    rate_samples_.pop_front();
  }
}

// The line waits in pending_log_ until DrawStatus prints it above the progress. With no progress
// on the screen it waits for the next FreezeStatus, for instance in ShowStage, ShowMessage or
// Close.
void TerminalView::AddLogLine(const WideString& line) {
  pending_log_.push_back(PrintableText(line));
  if (status_ != StatusKind::kNone) status_dirty_ = true;
}

void TerminalView::ShowMessage(MessageKind kind, const WideString& title, const WideString& text) {
  FreezeStatus();
  Line(Styled(Utf8(PrintableText(title)), kind == MessageKind::kError ? kErrorStyle : kBold));
  Paragraphs(text, kind == MessageKind::kError ? kErrorStyle : nullptr);
}

bool TerminalView::AskYesNo(const WideString& title, const WideString& text) {
  if (hung_up_) return true;  // nobody is left to answer: closing is the safe way
  Line(Styled(Utf8(PrintableText(title)), kBold));
  // Enter keeps Setup going: a stray Ctrl+C and Enter must not end it. A second Ctrl+C answers
  // Yes, and so does the end of the input.
  const char answer = Choose(Utf8(PrintableText(text)) + " [y/N] ", "yn", 'n', 'n', 'y');
  return answer == 'y' || answer == kInterruptKey;
}

PromptAnswer TerminalView::AskConfirm(const WideString& text, unsigned buttons) {
  if (hung_up_) return PromptAnswer::kCancel;
  Line(Styled(Utf8(ElementText(texts::kTerminalConfirmTitle)), kBold));
  Paragraphs(text);
  struct Choice {
    unsigned button;
    char key;
    const texts::TextId* caption;
    PromptAnswer answer;
  };
  // The confirmation dialog's buttons in its order, with the letters of its accelerators.
  static constexpr Choice kChoices[] = {
      {kButtonYes, 'y', &texts::kTerminalYes, PromptAnswer::kYes},
      {kButtonNo, 'n', &texts::kTerminalNo, PromptAnswer::kNo},
      {kButtonCancel, 'c', &texts::kCancelButton, PromptAnswer::kCancel},
      {kButtonNoToAll, 'o', &texts::kTerminalNoToAll, PromptAnswer::kNoToAll},
      {kButtonYesToAll, 'a', &texts::kTerminalYesToAll, PromptAnswer::kYesToAll},
  };
  std::string prompt;
  std::string keys;
  for (const Choice& choice : kChoices) {
    if ((buttons & choice.button) == 0) continue;
    prompt += std::string("[") + choice.key + "] " + Utf8(ElementText(*choice.caption)) + "  ";
    keys.push_back(choice.key);
  }
  if ((buttons & kButtonYes) != 0) {
    prompt += "[Enter] " + Utf8(ElementText(texts::kTerminalYes)) + " ";
  }
  // Escape, Ctrl+C and the end of the input close the question: Cancel.
  const char answer = Choose(prompt, keys, (buttons & kButtonYes) != 0 ? 'y' : 0, 'c', 'c');
  for (const Choice& choice : kChoices) {
    if (choice.key == answer) return choice.answer;
  }
  return PromptAnswer::kCancel;
}

WideString TerminalView::BrowseForFolder(const WideString& title, const WideString& initial) {
  Line(Styled(Utf8(PrintableText(title)), kBold));
  while (true) {
    const std::optional<std::string> line = terminal_.ReadLine("> ", Utf8(initial), true);
    // An empty result alone would not tell AskFolder that the user left the prompt, so the flag is
    // set as well.
    if (!line) {
      abandoned_ = true;
      return WideString();
    }
    std::string path = *line;
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
    while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.erase(0, 1);
    if (path.empty()) continue;  // the folder box is never empty
    // Does what a shell would do with the tilde: with HOME set to /home/u, "~/apps" becomes
    // "/home/u/apps". Forms such as "~name" stay as typed, and so does the tilde when HOME is
    // missing or empty.
    if (path == "~" || path.rfind("~/", 0) == 0) {
      const char* home = std::getenv("HOME");
      if (home != nullptr && *home != '\0') path = home + path.substr(1);
    }
    return platform::AbsolutePath(Utf8ToWide(path));
  }
}

void TerminalView::ShellOpen(const WideString& target) {
  const std::string path = Utf8(target);
  const bool address = path.find("://") != std::string::npos;
  const bool folder = !address && IsFolder(path);
  const texts::TextId& label = address  ? texts::kComplaintButton
                               : folder ? texts::kOpenFolderButton
                                        : texts::kRunProgramCheckBox;
  Line(Utf8(ElementText(label)) + ": " + Utf8(PrintableText(target)));
  // Folders are ruled out first because the execute permission on a folder means it may be
  // entered. Without a graphical session, a target that is not a program is only named in the line
  // above.
  if (!address && !folder && ::access(path.c_str(), X_OK) == 0) {
    StartProgram(path);  // a program is run as it is
  } else if (GraphicalSession()) {
    platform::ShellOpen(target);  // documents, folders and addresses go to the desktop's opener
  }
}

void TerminalView::ExtractionCancelled(size_t files_written) {
  // The progress stopped wherever the question held it: it goes, and what became of the files
  // takes its place.
  ClearStatus();
  status_ = StatusKind::kNone;
  status_dirty_ = false;
  std::string log;
  for (const WideString& line : pending_log_) log += Utf8(line) + "\n";
  pending_log_.clear();
  terminal_.Write(log);
  Paragraphs(
      FormatText(ElementText(texts::kTerminalCancelled), {static_cast<int64_t>(files_written)}),
      kNoticeStyle);
}

// Only ends the loop: Run notices closed_ after the current step and then drops the queued work.
void TerminalView::Close() {
  FreezeStatus();
  closed_ = true;
}

// The test of gone_ and the push share one lock, so work is either queued while the loop still
// serves it or dropped. Wake is needed because Run may be asleep in Wait.
void TerminalView::Post(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return;
  queue_.push_back(Work{std::move(work), nullptr});
  terminal_.Wake();
}

// Must be called from a thread other than the one in Run, which would otherwise wait for itself.
// It also returns when the loop ends first, so a return does not prove that the work ran.
void TerminalView::Synchronize(FunctionRef<void()> work) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (gone_) return;
  bool done = false;
  // Capturing by reference works because this call stays blocked, keeping work and done alive,
  // until the item has run or been dropped.
  queue_.push_back(Work{[&work] { work(); }, &done});
  terminal_.Wake();
  ran_.wait(lock, [&] { return done || gone_; });
}

}  // namespace sfx::terminal
