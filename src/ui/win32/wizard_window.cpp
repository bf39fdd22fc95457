#include "ui/win32/wizard_window.h"

#include <commctrl.h>
#include <richedit.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "localization/format_text.h"
#include "localization/mnemonic.h"
#include "localization/text_ids.h"
#include "platform/system.h"
#include "platform/win32/system_library.h"
#include "ui/win32/accessibility.h"
#include "ui/win32/appearance.h"
#include "ui/win32/built_in_logo.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/wizard_controls.h"

namespace sfx::ui {
namespace {

constexpr UINT kMsgPost = WM_APP + 1;
constexpr UINT kMsgSynchronize = WM_APP + 2;
constexpr UINT kMsgClose = WM_APP + 3;
constexpr UINT kMsgFlushLog = WM_APP + 4;
constexpr UINT kMsgStartReaders = WM_APP + 5;
constexpr UINT kMsgAnnounce = WM_APP + 6;

constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;

// Decides a control's window class and implied styles in CreateRow, and what the localizer takes
// it for.
enum class ControlKind : uint8_t {
  kPanel,
  kLabel,
  kEdit,
  kMemo,
  kRichEdit,
  kButton,
  kCheckBox,
  kProgress,
  kLine
};
// Bits that name the parent's edges a control keeps its distance to. Two opposite edges stretch
// it, only right or bottom moves it, and left and top leave it as designed.
enum Anchors : uint8_t { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kAll = 15 };
// The values index fonts_, so CreateFonts must fill a slot for each of them.
enum FontKind : uint8_t { kNormal, kHeading, kNotice, kFolderFont };

using namespace texts;

// The translatable texts of the controls, whose string numbers are the controls' Tags.
constexpr TextId kControlTexts[] = {kFolderNotice,      kBrowseButton,         kPackageCheckNotice,
                                    kPackageCheckLabel, kInstallCompleteLabel, kRunProgramCheckBox,
                                    kFinishNotice,      kOpenFolderButton,     kComplaintButton,
                                    kBackButton,        kNextButton,           kCancelButton};

// 1 + the place in kControlTexts of the text numbered `tag`; 0 for no tag. A tag without a
// text there does not compile.
constexpr uint8_t TextIndexOf(int tag) {
  if (tag == 0) return 0;
  for (size_t i = 0; i < std::size(kControlTexts); ++i) {
    if (kControlTexts[i].Number == tag) return static_cast<uint8_t>(i + 1);
  }
  // Past the table's end: in the constant evaluation of a row that does not compile.
  return static_cast<uint8_t>(kControlTexts[std::size(kControlTexts)].Number);
}

// The rows are written id first; the members are laid out widest first, which packs a row
// into 20 bytes. A row's default text and Tag come from its entry in kControlTexts.
struct ControlEntry {
  // Takes plain ints and narrows them, so ids have to fit into 16 bits. Being constexpr, it lets
  // the whole table and its text lookups be settled at compile time.
  constexpr ControlEntry(int id_, int parent_, ControlKind kind_, int tag_, short x_, short y_,
                         short width_, short height_, uint8_t anchors_, FontKind font_,
                         DWORD style_)
      : style(style_),
        x(x_),
        y(y_),
        width(width_),
        height(height_),
        id(static_cast<int16_t>(id_)),
        parent(static_cast<int16_t>(parent_)),
        kind(kind_),
        anchors(anchors_),
        font(font_),
        text(TextIndexOf(tag_)) {}

  int Tag() const { return text != 0 ? kControlTexts[text - 1].Number : 0; }
  const char16_t* DefaultText() const { return text != 0 ? kControlTexts[text - 1].Default : u""; }

  // A line, label or button adds its own style bits here, such as SS_CENTER. WS_VISIBLE is among
  // them: a row without it starts hidden until a view method shows it.
  DWORD style;                // besides WS_CHILD and what the kind implies
  short x, y, width, height;  // within the parent at design size, 96 DPI
  int16_t id;
  int16_t parent;  // 0: the window itself
  ControlKind kind;
  uint8_t anchors;
  FontKind font;
  uint8_t text;  // see TextIndexOf
};
// 4 bytes of style, 8 of place, 4 of ids and 4 single bytes: 20 without padding. A new member or
// another order shows up here.
static_assert(sizeof(ControlEntry) == 20);

// Design sizes of the parents, at 96 DPI with the built-in logo.
constexpr SIZE kClientDesign{495, 358};
// Each of these must equal the width and height of the matching row in kControls. ComputeLayout
// takes the difference between a parent's present size and its design size as growth, so a
// mismatch would shift or stretch the children even at design size.
constexpr SIZE kBaseDesign{332, 314};
constexpr SIZE kPageDesign{314, 243};
constexpr SIZE kOverlayDesign{306, 169};

constexpr int LT = kLeft | kTop;
constexpr int LTR = kLeft | kTop | kRight;
constexpr int LRB = kLeft | kRight | kBottom;
constexpr int RB = kRight | kBottom;

// Every control of the window in creation order, which is also the tab order and the order in
// which texts are translated.
constexpr ControlEntry kControls[] = {
    // The logo, drawn by the window (WM_DRAWITEM); not a tab stop.
    {kIdLogo, 0, ControlKind::kLabel, 0, 0, 0, 163, 314, kAll, kNormal, WS_VISIBLE | SS_OWNERDRAW},
    {kIdBase, 0, ControlKind::kPanel, 0, 163, 0, 332, 314, kTop | kRight | kBottom, kNormal,
     WS_VISIBLE},
    {kIdStage, kIdBase, ControlKind::kLabel, 0, 10, 8, 314, 41, LTR, kHeading,
     WS_VISIBLE | SS_NOPREFIX},

    {kIdPageWelcome, kIdBase, ControlKind::kPanel, 0, 10, 56, 314, 243, kAll, kNormal, 0},
    {kIdDescription, kIdPageWelcome, ControlKind::kRichEdit, 0, 8, 8, 298, 161, kAll, kNormal,
     WS_VISIBLE},
    {kIdDelim0, kIdPageWelcome, ControlKind::kLine, 0, 8, 173, 298, 2, LRB, kNormal, WS_VISIBLE},
    {kIdFolderNotice, kIdPageWelcome, ControlKind::kLabel, kFolderNotice.Number, 8, 177, 298, 41,
     LRB, kNormal, WS_VISIBLE},
    // Browse is wider than the buttons below, for the languages whose word for it is long
    // ("Durchsuchen...").
    // A tab stop, read-only, so that the keyboard (and a screen reader) reaches the folder.
    {kIdFolder, kIdPageWelcome, ControlKind::kEdit, 0, 8, 219, 192, 21, LRB, kFolderFont,
     WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL},
    {kIdBrowse, kIdPageWelcome, ControlKind::kButton, kBrowseButton.Number, 206, 218, 100, 23, RB,
     kNormal, WS_VISIBLE | WS_TABSTOP},
    {kIdCheckOverlay, kIdPageWelcome, ControlKind::kPanel, 0, 4, 4, 306, 169, kAll, kNormal, 0},
    {kIdCheckNotice, kIdCheckOverlay, ControlKind::kLabel, kPackageCheckNotice.Number, 8, 60, 290,
     40, LTR, kNotice, WS_VISIBLE | SS_CENTER},

    {kIdPageDetails, kIdBase, ControlKind::kPanel, 0, 10, 56, 314, 243, kAll, kNormal, 0},
    {kIdDetailLabel0, kIdPageDetails, ControlKind::kLabel, 0, 16, 16, 280, 13, LTR, kNormal, 0},
    {kIdDetailEdit0, kIdPageDetails, ControlKind::kEdit, 0, 16, 32, 280, 21, LTR, kNormal,
     WS_TABSTOP | ES_AUTOHSCROLL},
    {kIdDetailLabel0 + 1, kIdPageDetails, ControlKind::kLabel, 0, 16, 56, 280, 17, LTR, kNormal, 0},
    {kIdDetailEdit0 + 1, kIdPageDetails, ControlKind::kEdit, 0, 16, 72, 280, 21, LTR, kNormal,
     WS_TABSTOP | ES_AUTOHSCROLL},
    {kIdDetailLabel0 + 2, kIdPageDetails, ControlKind::kLabel, 0, 16, 96, 280, 17, LTR, kNormal, 0},
    {kIdDetailEdit0 + 2, kIdPageDetails, ControlKind::kEdit, 0, 16, 112, 280, 21, LTR, kNormal,
     WS_TABSTOP | ES_AUTOHSCROLL},
    {kIdDetailLabel0 + 3, kIdPageDetails, ControlKind::kLabel, 0, 16, 136, 280, 17, LTR, kNormal,
     0},
    {kIdDetailEdit0 + 3, kIdPageDetails, ControlKind::kEdit, 0, 16, 152, 280, 21, LTR, kNormal,
     WS_TABSTOP | ES_AUTOHSCROLL},
    {kIdDetailLabel0 + 4, kIdPageDetails, ControlKind::kLabel, 0, 16, 176, 280, 17, LTR, kNormal,
     0},
    {kIdDetailEdit0 + 4, kIdPageDetails, ControlKind::kEdit, 0, 16, 192, 280, 21, LTR, kNormal,
     WS_TABSTOP | ES_AUTOHSCROLL},

    {kIdPageCheck, kIdBase, ControlKind::kPanel, 0, 10, 56, 314, 243, kAll, kNormal, 0},
    {kIdCheckCaption, kIdPageCheck, ControlKind::kLabel, kPackageCheckLabel.Number, 8, 8, 298, 13,
     LTR, kNormal, WS_VISIBLE},
    {kIdCheckProgress, kIdPageCheck, ControlKind::kProgress, 0, 8, 28, 298, 17, LTR, kNormal,
     WS_VISIBLE},

    {kIdPageExtraction, kIdBase, ControlKind::kPanel, 0, 10, 56, 314, 243, kAll, kNormal, 0},
    {kIdFileName, kIdPageExtraction, ControlKind::kLabel, 0, 8, 8, 298, 13, LTR, kNormal,
     WS_VISIBLE | SS_NOPREFIX | SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS},
    {kIdItemProgress, kIdPageExtraction, ControlKind::kProgress, 0, 8, 26, 298, 17, LTR, kNormal,
     WS_VISIBLE},
    {kIdArchiveProgress, kIdPageExtraction, ControlKind::kProgress, 0, 8, 49, 298, 17, LTR, kNormal,
     WS_VISIBLE},
    {kIdLog, kIdPageExtraction, ControlKind::kMemo, 0, 8, 74, 298, 161, kAll, kNormal,
     WS_VISIBLE | WS_TABSTOP},

    {kIdPageInstallComplete, kIdBase, ControlKind::kPanel, 0, 10, 56, 314, 243, kAll, kNormal, 0},
    {kIdCompleteNotice, kIdPageInstallComplete, ControlKind::kLabel, kInstallCompleteLabel.Number,
     8, 8, 298, 26, LTR, kNormal, WS_VISIBLE},
    {kIdRunProgram, kIdPageInstallComplete, ControlKind::kCheckBox, kRunProgramCheckBox.Number, 8,
     36, 298, 17, LTR, kNormal, WS_VISIBLE | WS_TABSTOP},

    {kIdPageFinish, kIdBase, ControlKind::kPanel, 0, 10, 56, 314, 243, kAll, kNormal, 0},
    {kIdFinishNotice, kIdPageFinish, ControlKind::kLabel, kFinishNotice.Number, 8, 8, 298, 117, LTR,
     kNormal, WS_VISIBLE},
    {kIdOpenFolder, kIdPageFinish, ControlKind::kButton, kOpenFolderButton.Number, 8, 131, 150, 23,
     LT, kNormal, WS_VISIBLE | WS_TABSTOP},
    {kIdComplain, kIdPageFinish, ControlKind::kButton, kComplaintButton.Number, 8, 160, 200, 23, LT,
     kNormal, WS_VISIBLE | WS_TABSTOP},

    {kIdDelim, 0, ControlKind::kLine, 0, 0, 314, 495, 2, LRB, kNormal, WS_VISIBLE},
    {kIdBack, 0, ControlKind::kButton, kBackButton.Number, 241, 326, 75, 23, RB, kNormal,
     WS_TABSTOP},
    {kIdNext, 0, ControlKind::kButton, kNextButton.Number, 320, 326, 75, 23, RB, kNormal,
     WS_TABSTOP | BS_DEFPUSHBUTTON},
    {kIdCancel, 0, ControlKind::kButton, kCancelButton.Number, 408, 326, 75, 23, RB, kNormal,
     WS_VISIBLE | WS_TABSTOP},
    // Shown but of no size: screen readers read what it says (ScreenReaderSupport::Announce).
    {kIdLiveRegion, 0, ControlKind::kLabel, 0, 0, 0, 0, 0, LT, kNormal, WS_VISIBLE | SS_NOPREFIX},
};
constexpr size_t kControlCount = sizeof(kControls) / sizeof(kControls[0]);
// The class sizes its per-row arrays by its own constant, so adding a row means changing that
// constant too.
static_assert(kControlCount == WizardWindow::kControlCount);

// Gives the index shared by kControls, controls_, texts_, places_ and components_, or -1 for an id
// outside the table. Callers that cast the result without a test pass ids taken from the table
// itself.
int RowOf(int id) {
  for (size_t i = 0; i < kControlCount; ++i) {
    if (kControls[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// Takes the id of a parent, with 0 for the window. The default covers the six pages, which share
// one size; a new panel of another size that has children needs its own case.
SIZE DesignSizeOf(int id) {
  switch (id) {
    case 0: return kClientDesign;
    case kIdBase: return kBaseDesign;
    case kIdCheckOverlay: return kOverlayDesign;
    default: return kPageDesign;
  }
}

int PageOf(WizardStage stage) {
  switch (stage) {
    case WizardStage::Welcome: return kIdPageWelcome;
    case WizardStage::Details: return kIdPageDetails;
    case WizardStage::PackageCheck: return kIdPageCheck;
    case WizardStage::Extraction: return kIdPageExtraction;
    case WizardStage::InstallComplete: return kIdPageInstallComplete;
    case WizardStage::Finish: return kIdPageFinish;
  }
  return kIdPageWelcome;
}

bool IsPage(int id) {
  return id == kIdPageWelcome || id == kIdPageDetails || id == kIdPageCheck ||
         id == kIdPageExtraction || id == kIdPageInstallComplete || id == kIdPageFinish;
}

// The page a row belongs to (the page itself, or the page it lies in); 0 for the rows outside
// the pages.
int PageOfRow(size_t row) {
  // Climbs from parent to parent. kIdCheckNotice goes to kIdCheckOverlay and then to
  // kIdPageWelcome, which is a page; kIdStage goes to kIdBase and then to 0, so it belongs to
  // none.
  for (int id = kControls[row].id; id != 0;) {
    if (IsPage(id)) return id;
    id = kControls[static_cast<size_t>(RowOf(id))].parent;
  }
  return 0;
}

const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
const wchar_t* W(const WideString& text) { return W(text.c_str()); }

// Panels: plain child windows in the page colour that pass their controls' notifications to the
// wizard window.
LRESULT CALLBACK PanelProcedure(HWND panel, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT area{};
      ::GetClientRect(panel, &area);
      // The wizard window answers WM_CTLCOLORDLG with the page's brush.
      ::FillRect(reinterpret_cast<HDC>(wparam), &area,
                 reinterpret_cast<HBRUSH>(
                     ::SendMessageW(::GetAncestor(panel, GA_ROOT), WM_CTLCOLORDLG, wparam, 0)));
      return 1;
    }
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
      return ::SendMessageW(::GetAncestor(panel, GA_ROOT), message, wparam, lparam);
    default: return ::DefWindowProcW(panel, message, wparam, lparam);
  }
}

void RegisterPanelClass() {
  WNDCLASSEXW panel_class{};
  panel_class.cbSize = sizeof(panel_class);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (::GetClassInfoExW(instance, kPanelClass, &panel_class)) return;
  panel_class.lpfnWndProc = &PanelProcedure;
  panel_class.hInstance = instance;
  panel_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  panel_class.lpszClassName = kPanelClass;
  ::RegisterClassExW(&panel_class);
}

// The description box never takes the keyboard focus, so it never shows a caret, and shows
// the arrow over its text.
WNDPROC gRichEditProcedure = nullptr;
// Replaces the rich edit's own procedure, which CreateRow saves in gRichEditProcedure. That must
// happen before messages arrive that are passed on here.
LRESULT CALLBACK DescriptionProcedure(HWND box, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept {
  // Swallowed, since the control's own handler would create the caret.
  if (message == WM_SETFOCUS) return 0;
  // Only over the text itself: the scroll bar has other hit-test codes and keeps the standard
  // handling.
  if (message == WM_SETCURSOR && LOWORD(lparam) == HTCLIENT) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
  }
  return ::CallWindowProcW(gRichEditProcedure, box, message, wparam, lparam);
}

// Rich edit classes come from msftedit.dll, loaded from System32 only. Null when unavailable:
// the description box is then a plain read-only edit.
const wchar_t* RichEditClass() {
  // The result of the first call is kept, so creation, subclassing and streaming agree on whether
  // the box is a rich edit.
  static const bool loaded = platform::LoadSystemLibrary(L"msftedit.dll") != nullptr;
  return loaded ? MSFTEDIT_CLASS : nullptr;
}

void InitCommonControls() {
  // A static initialised by a lambda runs its body once, however often a progress bar is created.
  static const bool done = [] {
    const HMODULE comctl = platform::LoadSystemLibrary(L"comctl32.dll");
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const auto init = platform::Proc<InitFn>(comctl, "InitCommonControlsEx");
    if (init == nullptr) return false;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    return init(&controls) != FALSE;
  }();
  (void)done;
}

// The reading position of one EM_STREAMIN call. It only points to the string, which must outlive
// the call.
struct StreamSource {
  const std::string* data;
  size_t offset;
};

// The rich edit calls this repeatedly until it gets 0 bytes. For 10000 bytes and a buffer of 4096
// the counts are 4096, 4096, 1808 and 0. The returned 0 means no error, not the end of the data.
DWORD CALLBACK ReadStream(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* read) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  const size_t rest = source->data->size() - source->offset;
  const size_t count = rest < static_cast<size_t>(size) ? rest : static_cast<size_t>(size);
  ::memcpy(buffer, source->data->data() + source->offset, count);
  // Moved on before the next call; without it the same piece would be delivered for ever.
  source->offset += count;
  *read = static_cast<LONG>(count);
  return 0;
}

}  // namespace

// One control as the form localizer sees it. Pages other than the first are created when they
// are first shown: until then the text is kept for the control to take at its creation.
class WizardWindow::LocalizedControl final : public LocalizableComponent {
 public:
  LocalizedControl(WizardWindow& window, size_t row) : window_(window), row_(row) {}
  ComponentKind Kind() const override {
    switch (kControls[row_].kind) {
      case ControlKind::kLabel: return ComponentKind::kLabel;
      case ControlKind::kEdit: return ComponentKind::kEdit;
      case ControlKind::kMemo: return ComponentKind::kMemo;
      case ControlKind::kButton: return ComponentKind::kButton;
      case ControlKind::kCheckBox: return ComponentKind::kCheckBox;
      // Panels, lines, progress bars and the rich edit box have no kind of their own for the
      // localizer.
      default: return ComponentKind::kOther;
    }
  }
  int Tag() const override { return kControls[row_].Tag(); }
  // An existing control is asked itself, since other methods and the user can change its text
  // without touching texts_.
  WideString Text() const override {
    const HWND control = window_.controls_[row_];
    return control != nullptr ? WindowText(control) : window_.texts_[row_];
  }
  // Stores the text even when the control exists, and CreateRow passes the stored text to a
  // control made later. A translation done before a page is first shown is thus not lost.
  void SetText(const WideString& text) override {
    window_.texts_[row_] = text;
    if (window_.controls_[row_] != nullptr) ::SetWindowTextW(window_.controls_[row_], W(text));
  }

 private:
  WizardWindow& window_;
  size_t row_;
};

// A DPI other than 0 fixes the content's scale: WM_DPICHANGED is then ignored, and only the frame
// follows the monitor.
WizardWindow::WizardWindow(unsigned forced_dpi) : forced_dpi_(forced_dpi) {}

// Cleared before the base destructor destroys the window, so that Post, Synchronize and Close find
// no target. The base also unlinks the object first, so WM_DESTROY does not reach HandleMessage on
// that path.
WizardWindow::~WizardWindow() { live_ = nullptr; }

bool WizardWindow::Create() {
  RegisterPanelClass();
  // The colours before the first paint, so that a dark window never flashes white.
  ApplyPalette();
  const SIZE outer =
      OuterSize(kClientDesign.cx, kClientDesign.cy, kWindowStyle, kWindowExStyle, 96);
  if (Window::Create(kWizardWindowClass, nullptr, kWindowExStyle, kWindowStyle, L"Setup",
                     RECT{0, 0, outer.cx, outer.cy}, nullptr) == nullptr) {
    return false;
  }
  live_ = handle();
  DWORD layout = 0;
  right_to_left_ = ::GetProcessDefaultLayout(&layout) && (layout & LAYOUT_RTL) != 0;
  dpi_ = forced_dpi_ != 0 ? forced_dpi_ : WindowDpi(handle());
  CreateFonts();

  for (size_t i = 0; i < kControlCount; ++i) {
    texts_[i] = kControls[i].DefaultText();
    components_[i] = std::make_unique<LocalizedControl>(*this, i);
  }
  logo_info_.Layout = LayoutForPicture(kBuiltInLogoWidth, kBuiltInLogoHeight);
  ComputeLayout();
  // The welcome page and what surrounds the pages; the other pages when they are first shown,
  // which keeps the window's first appearance quick.
  ResizeWindow(nullptr);
  for (size_t i = 0; i < kControlCount; ++i) {
    const int page = PageOfRow(i);
    if ((page == 0 || page == kIdPageWelcome) && !CreateRow(i)) return false;
  }
  return true;
}

bool WizardWindow::CreateRow(size_t row) {
  const ControlEntry& entry = kControls[row];
  const HWND parent =
      entry.parent == 0 ? handle() : controls_[static_cast<size_t>(RowOf(entry.parent))];
  const wchar_t* window_class = WC_STATICW;
  DWORD style = WS_CHILD | entry.style;
  DWORD ex_style = 0;
  switch (entry.kind) {
    case ControlKind::kPanel:
      window_class = kPanelClass;
      style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
      ex_style = WS_EX_CONTROLPARENT;
      break;
    case ControlKind::kLabel: break;
    case ControlKind::kLine: style |= SS_ETCHEDHORZ; break;
    case ControlKind::kEdit:
      window_class = WC_EDITW;
      ex_style = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::kMemo:
      window_class = WC_EDITW;
      style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL;
      ex_style = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::kRichEdit:
      window_class = RichEditClass() != nullptr ? RichEditClass() : WC_EDITW;
      style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_CLIPSIBLINGS;
      break;
    case ControlKind::kButton: window_class = WC_BUTTONW; break;
    case ControlKind::kCheckBox:
      window_class = WC_BUTTONW;
      style |= BS_AUTOCHECKBOX;
      break;
    case ControlKind::kProgress:
      InitCommonControls();  // the progress bars' class; not needed before their pages
      window_class = PROGRESS_CLASSW;
      break;
  }
  // In a mirrored window the texts read right to left too, but paths (the folder, the log)
  // stay as they are written.
  if (right_to_left_ && entry.id != kIdFolder && entry.id != kIdLog) ex_style |= WS_EX_RTLREADING;
  const RECT& place = places_[row];
  const HWND control =
      ::CreateWindowExW(ex_style, window_class, W(texts_[row]), style, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)),
                        ::GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) return false;
  controls_[row] = control;
  if (entry.kind == ControlKind::kLine) {
    // An etched line takes a border around the size it is created with: place it again.
    ::SetWindowPos(control, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[entry.font].get()), FALSE);
  if (palette_.dark &&
      (entry.kind == ControlKind::kButton || entry.kind == ControlKind::kCheckBox)) {
    ApplyControlTheme(control, true, entry.kind == ControlKind::kCheckBox);
  }
  NameControl(row);
  switch (entry.id) {
    case kIdDescription:
      if (RichEditClass() != nullptr) {
        gRichEditProcedure = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
            control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DescriptionProcedure)));
        ColourDescription();
      }
      // Behind the page's other controls, so that the check notice covers it.
      ::SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      break;
    case kIdCheckOverlay:
      ::SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      break;
    case kIdLog: ::SendMessageW(control, EM_SETLIMITTEXT, 0, 0); break;
    case kIdRunProgram: ::SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0); break;
    default: break;
  }
  return true;
}

// Makes a page with all its rows in table order. The page's panel tells whether that has been
// done, so repeated calls cost nothing and create no duplicates.
void WizardWindow::EnsurePage(int page) {
  if (Control(page) != nullptr) return;
  for (size_t i = 0; i < kControlCount; ++i) {
    if (PageOfRow(i) == page) CreateRow(i);
  }
}

// Leaves out the welcome page, which Create has already made.
void WizardWindow::EnsureAllPages() {
  for (const int page :
       {kIdPageDetails, kIdPageCheck, kIdPageExtraction, kIdPageInstallComplete, kIdPageFinish}) {
    EnsurePage(page);
  }
}

// Null for an unknown id and also for a control whose page has not been made yet. Window functions
// given that null do nothing, so such an update is lost unless EnsurePage ran before.
HWND WizardWindow::Control(int id) const {
  const int row = RowOf(id);
  return row < 0 ? nullptr : controls_[static_cast<size_t>(row)];
}

HFONT WizardWindow::FontOf(int id) const {
  return reinterpret_cast<HFONT>(::SendMessageW(Control(id), WM_GETFONT, 0, 0));
}

// The sizes are pixels at 96 DPI. Assigning deletes the previous fonts, which existing controls
// still refer to, so a later call must be followed by WM_SETFONT to each control, as WM_DPICHANGED
// does.
void WizardWindow::CreateFonts() {
  fonts_[kNormal] = MakeFont(11, FW_NORMAL, L"Tahoma", dpi_);
  fonts_[kHeading] = MakeFont(16, FW_BOLD, L"Tahoma", dpi_);
  fonts_[kNotice] = MakeFont(13, FW_BOLD, L"Tahoma", dpi_);
  fonts_[kFolderFont] = MakeFont(11, FW_NORMAL, L"MS Sans Serif", dpi_);
}

// Works out every control's place by its anchors for the current client size, scaled to the
// DPI, whether the control exists yet or not.
void WizardWindow::ComputeLayout() {
  // Sizes in design units (96 DPI) of every panel as laid out now.
  SIZE actual[kControlCount];
  const SIZE client{logo_info_.Layout.ClientWidth, logo_info_.Layout.ClientHeight};
  // Parents come first in the table, so actual[] of a parent is filled before a child reads it.
  // Rows in another order would read an unset size.
  for (size_t i = 0; i < kControlCount; ++i) {
    const ControlEntry& entry = kControls[i];
    const SIZE design = DesignSizeOf(entry.parent);
    const SIZE parent =
        entry.parent == 0 ? client : actual[static_cast<size_t>(RowOf(entry.parent))];
    int x = entry.x, width = entry.width, y = entry.y, height = entry.height;
    // How much the parent differs from its design; negative when it is smaller. A client of 545 x
    // 398 instead of 495 x 358 gives 50 and 40 to the window's direct children.
    const int grow_x = parent.cx - design.cx;
    const int grow_y = parent.cy - design.cy;
    // With that growth kIdBase, which has no left anchor, moves from x = 163 to 213 and keeps its
    // width of 332.
    if ((entry.anchors & kRight) != 0) {
      if ((entry.anchors & kLeft) != 0)
        width += grow_x;
      else
        x += grow_x;
    }
    // kIdBase is held at top and bottom, so it grows from 314 to 354. Its page then grows from 243
    // to 283, the description from 161 to 201, and kIdDelim0, held at the bottom only, moves from
    // y = 173 to 213.
    if ((entry.anchors & kBottom) != 0) {
      if ((entry.anchors & kTop) != 0)
        height += grow_y;
      else
        y += grow_y;
    }
    // Kept unscaled for the children: growth is reckoned in design units, and scaling comes last
    // so that rounding does not add up from level to level.
    actual[i] = SIZE{width, height};
    // Edges are scaled, not sizes, so that neighbours stay flush at any DPI.
    places_[i] =
        RECT{Scale(x, dpi_), Scale(y, dpi_), Scale(x + width, dpi_), Scale(y + height, dpi_)};
  }
}

// Brings the existing controls to newly computed places. Rows without a control only have places_
// updated, and CreateRow uses that later.
void WizardWindow::Layout() {
  ComputeLayout();
  for (size_t i = 0; i < kControlCount; ++i) {
    if (controls_[i] == nullptr) continue;
    const RECT& place = places_[i];
    ::SetWindowPos(controls_[i], nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

unsigned WizardWindow::FrameDpi() const {
  // The system draws the frame at the monitor's DPI, also when the content is laid out for
  // another one.
  return forced_dpi_ != 0 ? WindowDpi(handle()) : dpi_;
}

void WizardWindow::ApplyWindowSize(const RECT* suggested) {
  ResizeWindow(suggested);
  Layout();
}

// Of `suggested` only the top-left corner is used; the size comes from the logo's layout. Without
// it the window stays where it is. The controls are not moved here: ApplyWindowSize adds that,
// while Create needs only this part, as it has no controls yet.
void WizardWindow::ResizeWindow(const RECT* suggested) {
  const LogoLayout& layout = logo_info_.Layout;
  // The client area is scaled by the content's DPI and the frame by its own; the two differ when a
  // DPI is forced.
  const SIZE outer = OuterSize(Scale(layout.ClientWidth, dpi_), Scale(layout.ClientHeight, dpi_),
                               kWindowStyle, kWindowExStyle, FrameDpi());
  if (suggested != nullptr) {
    ::SetWindowPos(handle(), nullptr, suggested->left, suggested->top, outer.cx, outer.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    ::SetWindowPos(handle(), nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void WizardWindow::Show() {
  RECT window{};
  ::GetWindowRect(handle(), &window);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  ::SetWindowPos(handle(), nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(handle(), SW_SHOW);
  ::UpdateWindow(handle());
  FocusDefault();
  // What screen readers need is set up once the window has painted.
  ::PostMessageW(handle(), kMsgStartReaders, 0, 0);
}

// Runs until WM_DESTROY has posted WM_QUIT, or GetMessageW fails. It is static and takes the
// handle, so it does not touch the object after the window has gone.
void WizardWindow::RunMessageLoop(HWND window) {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Messages can still be queued when the window is destroyed, so the handle is tested before it
    // is used as a dialog.
    if (::IsWindow(window) && ::IsDialogMessageW(window, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // Calls from other threads that were already waiting are answered (the window is gone).
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

void WizardWindow::FocusDefault() {
  // The page's first control that takes the keyboard and is not a push button (which Enter
  // would press in place of Next): the first field, the check box, the log; else Next, else
  // Cancel. Hidden and disabled controls are passed over.
  const int page = PageOf(state_.Stage);
  HWND target = nullptr;
  for (int pass = 0; pass < 3 && target == nullptr; ++pass) {
    for (size_t i = 0; i < kControlCount && target == nullptr; ++i) {
      const ControlEntry& entry = kControls[i];
      const bool wanted = pass == 0 ? entry.parent == page && (entry.style & WS_TABSTOP) != 0 &&
                                          entry.kind != ControlKind::kButton
                                    : entry.id == (pass == 1 ? kIdNext : kIdCancel);
      const HWND control = controls_[i];
      if (wanted && control != nullptr && ::IsWindowVisible(control) &&
          ::IsWindowEnabled(control)) {
        target = control;
      }
    }
  }
  if (target != nullptr) ::SetFocus(target);
}

void WizardWindow::NameControl(size_t row) {
  const HWND control = controls_[row];
  if (control == nullptr) return;
  const texts::TextId* name = nullptr;
  switch (kControls[row].id) {
    case kIdCheckProgress: name = &kPackageCheckLabel; break;
    case kIdItemProgress: name = &kItemProgressName; break;
    case kIdArchiveProgress: name = &kArchiveProgressName; break;
    case kIdLog: name = &kLogName; break;
    case kIdDescription: name = &kDescriptionName; break;
    case kIdLogo: name = &kLogoName; break;
    case kIdFolder:
      // An edit is named by its label, as the system does for the label before it.
      readers_.Name(control, WindowText(Control(kIdFolderNotice)));
      return;
    default: return;
  }
  const WideString text = Text(*name);
  // A progress bar or the picture shows no text: its text is its name where annotations are
  // not read.
  if (kControls[row].kind == ControlKind::kProgress || kControls[row].id == kIdLogo) {
    ::SetWindowTextW(control, W(text));
  }
  readers_.Name(control, text);
}

// --- Messages ----------------------------------------------------------------------------------

LRESULT WizardWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      return 0;
    case DM_GETDEFID:
      // Enter presses Next when it can be pressed.
      if (state_.Next.Visible && state_.Next.Enabled) return MAKELRESULT(kIdNext, DC_HASDEFID);
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
      return OnControlColour(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_CTLCOLORDLG:  // a panel asks for its background
      return reinterpret_cast<LRESULT>(brushes_[kPage].get());
    case WM_ERASEBKGND: {
      RECT area{};
      ::GetClientRect(handle(), &area);
      ::FillRect(reinterpret_cast<HDC>(wparam), &area, brushes_[kFrame].get());
      return 1;
    }
    case WM_SETTINGCHANGE:
      // The app theme ("ImmersiveColorSet") or high contrast changed while the window is open.
      if (wparam == SPI_SETHIGHCONTRAST ||
          (lparam != 0 &&
           WideStringView(reinterpret_cast<const char16_t*>(lparam)) == u"ImmersiveColorSet")) {
        ApplyAppearance();
      }
      break;
    case WM_SYSCOLORCHANGE: ApplyAppearance(); break;
    case WM_DRAWITEM:
      if (wparam != kIdLogo) break;
      DrawLogo(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)->hDC);
      return TRUE;
    case WM_SETCURSOR:
      if (busy_) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      if (wizard_ == nullptr || wizard_->FormCloseQuery()) ::DestroyWindow(handle());
      return 0;
    case WM_DESTROY:
      live_ = nullptr;
      ::PostQuitMessage(0);
      return 0;
    case WM_GETMINMAXINFO: {
      // The smallest and the largest logo give the window's size limits, with the frame the
      // system really draws.
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE least = OuterSize(Scale(kMinLogoWidth + kBaseWidth, dpi_),
                                   Scale(kMinLogoHeight + kButtonRowHeight, dpi_), kWindowStyle,
                                   kWindowExStyle, FrameDpi());
      const SIZE most = OuterSize(Scale(kMaxLogoWidth + kBaseWidth, dpi_),
                                  Scale(kMaxLogoHeight + kButtonRowHeight, dpi_), kWindowStyle,
                                  kWindowExStyle, FrameDpi());
      info->ptMinTrackSize = POINT{least.cx, least.cy};
      info->ptMaxTrackSize = POINT{most.cx, most.cy};
      return 0;
    }
    case WM_DPICHANGED:
      if (forced_dpi_ == 0) {
        dpi_ = LOWORD(wparam);
        CreateFonts();
        for (size_t i = 0; i < kControlCount; ++i) {
          if (controls_[i] == nullptr) continue;
          ::SendMessageW(controls_[i], WM_SETFONT,
                         reinterpret_cast<WPARAM>(fonts_[kControls[i].font].get()), TRUE);
        }
        if (!logo_info_.Picture.Bytes.empty()) SetLogo(logo_info_);
        ApplyWindowSize(reinterpret_cast<const RECT*>(lparam));
        ::InvalidateRect(handle(), nullptr, TRUE);
      }
      return 0;
    case kMsgPost: RunPosted(); return 0;
    case kMsgSynchronize: (*reinterpret_cast<const FunctionRef<void()>*>(lparam))(); return 0;
    case kMsgClose: ::DestroyWindow(handle()); return 0;
    case kMsgFlushLog: FlushLog(); return 0;
    case kMsgStartReaders:
      readers_.Start(Control(kIdLiveRegion));
      for (size_t i = 0; i < kControlCount; ++i) NameControl(i);
      Announce(state_.Heading);
      return 0;
    case kMsgAnnounce: readers_.Flush(); return 0;
    default: break;
  }
  return Window::HandleMessage(message, wparam, lparam);
}

void WizardWindow::OnCommand(int id, int code, HWND control) {
  // Controls can send notifications while Create is still building them, before a wizard is
  // attached.
  if (wizard_ == nullptr) return;
  // Ids 1211 to 1215 become field indexes 0 to 4. They are handled before the click test below,
  // which would drop EN_CHANGE.
  if (id >= kIdDetailEdit0 && id < kIdDetailEdit0 + 5) {
    if (code == EN_CHANGE) {
      wizard_->RegDataChange(static_cast<size_t>(id - kIdDetailEdit0), WindowText(control));
    }
    return;
  }
  // Commands made from the keyboard, as for Escape, can come without a control and pass. One from
  // a control counts only as a click, so other notifications do not press the button.
  if (control != nullptr && code != BN_CLICKED) return;
  switch (id) {
    case IDOK:  // Enter with no default button in reach
      break;
    case IDCANCEL:  // Escape
      if (state_.Cancel.Visible) wizard_->btnCancelClick();
      break;
    case kIdBack: wizard_->btnBackClick(); break;
    case kIdNext: wizard_->btnNextClick(); break;
    case kIdCancel: wizard_->btnCancelClick(); break;
    case kIdBrowse: wizard_->btnBrowseClick(); break;
    case kIdOpenFolder: wizard_->btnOpenFolderClick(); break;
    case kIdComplain: wizard_->btnDoAbuseClick(); break;
    case kIdRunProgram:
      // An automatic check box has already changed when its click arrives, so this reads the new
      // state.
      wizard_->chkRunInstalledProgramClick(::SendMessageW(control, BM_GETCHECK, 0, 0) ==
                                           BST_CHECKED);
      break;
    default: break;
  }
}

LRESULT WizardWindow::OnControlColour(HDC dc, HWND control) {
  const int id = ::GetDlgCtrlID(control);
  Surface surface = kPage;
  if (id == kIdFolder) {
    surface = kField;
  } else if (id == kIdLog || (id >= kIdDetailEdit0 && id < kIdDetailEdit0 + 5)) {
    surface = kEdit;
  } else if (::GetParent(control) == handle()) {
    surface = kFrame;
  }
  ::SetTextColor(dc, id == kIdCheckNotice ? palette_.notice : palette_.text);
  ::SetBkColor(dc, palette_.back[surface]);
  return reinterpret_cast<LRESULT>(brushes_[surface].get());
}

void WizardWindow::ApplyPalette() {
  const bool was_dark = palette_.dark;
  palette_ = PaletteFor(appearance_);
  for (int i = 0; i < kSurfaceCount; ++i) brushes_[i].reset(::CreateSolidBrush(palette_.back[i]));
  if (handle() == nullptr) return;
  // A light window keeps the system's own look: nothing to load or set before its first paint.
  if (palette_.dark || was_dark) {
    ApplyDarkTitleBar(handle(), palette_.dark);
    for (size_t i = 0; i < kControlCount; ++i) {
      const ControlKind kind = kControls[i].kind;
      if (controls_[i] != nullptr &&
          (kind == ControlKind::kButton || kind == ControlKind::kCheckBox)) {
        ApplyControlTheme(controls_[i], palette_.dark, kind == ControlKind::kCheckBox);
      }
    }
  }
  ColourDescription();
}

void WizardWindow::ApplyAppearance() {
  ApplyPalette();
  ::RedrawWindow(handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void WizardWindow::ColourDescription() {
  const HWND box = Control(kIdDescription);
  if (box == nullptr || RichEditClass() == nullptr) return;
  // High contrast: the system's colours; dark: ours over the document's own; light: the
  // document's (or the system's text colour once the window has been dark).
  ::SendMessageW(box, EM_SETBKGNDCOLOR, palette_.high_contrast ? 1 : 0, palette_.back[kPage]);
  if (!palette_.dark && !palette_.high_contrast && !description_recoloured_) return;
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_COLOR;
  format.dwEffects = palette_.dark ? 0 : CFE_AUTOCOLOR;
  format.crTextColor = palette_.text;
  ::SendMessageW(box, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
  description_recoloured_ = true;
}

void WizardWindow::DrawLogo(HDC dc) {
  // A mirrored window mirrors what it draws: the logo goes to the right, but a picture keeps
  // its sides (its text, say).
  if (right_to_left_) ::SetLayout(dc, LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED);
  const int width = Scale(logo_info_.Layout.LogoWidth, dpi_);
  const int height = Scale(logo_info_.Layout.LogoHeight, dpi_);
  const RECT column{0, 0, width, height};
  ::FillRect(dc, &column, brushes_[kFrame].get());
  if (logo_) {
    // The picture at its own size from the top-left corner (scaled only by the DPI), cut to the
    // logo column.
    const HDC source = ::CreateCompatibleDC(dc);
    const HGDIOBJ old = ::SelectObject(source, logo_.get());
    const int picture_width = logo_info_.Picture.Info.Width;
    const int picture_height = logo_info_.Picture.Info.Height;
    const int shown_width =
        picture_width < logo_info_.Layout.LogoWidth ? picture_width : logo_info_.Layout.LogoWidth;
    const int shown_height = picture_height < logo_info_.Layout.LogoHeight
                                 ? picture_height
                                 : logo_info_.Layout.LogoHeight;
    ::SetStretchBltMode(dc, HALFTONE);
    ::StretchBlt(dc, 0, 0, Scale(shown_width, dpi_), Scale(shown_height, dpi_), source, 0, 0,
                 shown_width, shown_height, SRCCOPY);
    ::SelectObject(source, old);
    ::DeleteDC(source);
  } else {
    DrawBuiltInLogo(dc, column, dpi_, palette_.dark);
  }
}

// --- WizardView --------------------------------------------------------------------------------

void WizardWindow::SetCaption(const WideString& caption) { ::SetWindowTextW(handle(), W(caption)); }

WideString WizardWindow::ControlForm::Caption() const { return WindowText(window_.handle()); }

size_t WizardWindow::ControlForm::ComponentCount() const {
  return window_.components_[0] != nullptr ? window_.components_.size() : 0;
}

LocalizableComponent& WizardWindow::ControlForm::Component(size_t index) {
  return *window_.components_[index];
}

void WizardWindow::SetLogo(const Logo& logo) {
  const bool same_size = logo.Layout.ClientWidth == logo_info_.Layout.ClientWidth &&
                         logo.Layout.ClientHeight == logo_info_.Layout.ClientHeight;
  logo_info_ = logo;
  logo_.reset();
  if (!logo.Picture.Bytes.empty()) {
    const auto* info = reinterpret_cast<const BITMAPINFO*>(logo.Picture.Bytes.data());
    const uint32_t colours = info->bmiHeader.biClrUsed;
    const size_t bits_at = sizeof(BITMAPINFOHEADER) +
                           (info->bmiHeader.biCompression == BI_BITFIELDS ? 12 : 0) + 4 * colours;
    const HDC screen = ::GetDC(nullptr);
    logo_.reset(::CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT,
                                 logo.Picture.Bytes.data() + bits_at, info, DIB_RGB_COLORS));
    ::ReleaseDC(nullptr, screen);
  }
  if (!same_size) ApplyWindowSize(nullptr);
  ::InvalidateRect(Control(kIdLogo), nullptr, FALSE);
}

void WizardWindow::SetDescription(const DescriptionContent& description) {
  const HWND box = Control(kIdDescription);
  if (description.IsRtf && RichEditClass() != nullptr) {
    StreamSource source{&description.Rtf, 0};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, &ReadStream};
    ::SendMessageW(box, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    if (::GetWindowTextLengthW(box) > 0 || stream.dwError != 0) {
      ColourDescription();
      return;
    }
  }
  // Plain text, also for a document the box could not read as RTF.
  const WideString text = description.IsRtf ? Utf8ToWide(description.Rtf) : description.Text;
  ::SetWindowTextW(box, W(text));
  ColourDescription();
}

void WizardWindow::ShowDetailField(size_t index, const WideString& label) {
  EnsurePage(kIdPageDetails);
  const HWND label_control = Control(kIdDetailLabel0 + static_cast<int>(index));
  ::SetWindowTextW(label_control, W(label));
  readers_.Name(Control(kIdDetailEdit0 + static_cast<int>(index)), label);
  ::ShowWindow(label_control, SW_SHOW);
  ::ShowWindow(Control(kIdDetailEdit0 + static_cast<int>(index)), SW_SHOW);
}

void WizardWindow::SetAppearance(Appearance appearance) {
  appearance_ = appearance;
  ApplyAppearance();
}

void WizardWindow::SetFolder(const WideString& folder) {
  ::SetWindowTextW(Control(kIdFolder), W(folder));
}

void WizardWindow::ShowStage(const WizardState& state) {
  state_ = state;
  const int shown_page = PageOf(state.Stage);
  EnsurePage(shown_page);
  ::SetWindowTextW(Control(kIdStage), W(state.Heading));
  ::SetWindowTextW(Control(kIdCancel), W(state.CancelCaption));
  MarkMnemonics(shown_page);
  Announce(state.Heading);
  announced_percent_ = 0;
  const std::pair<int, const ButtonState*> buttons[] = {
      {kIdBack, &state.Back}, {kIdNext, &state.Next}, {kIdCancel, &state.Cancel}};
  for (const auto& [id, button] : buttons) {
    ::EnableWindow(Control(id), button->Enabled);
    ::ShowWindow(Control(id), button->Visible ? SW_SHOW : SW_HIDE);
  }
  // The page last: once it shows, everything around it is the stage's (another program that
  // waits for the page, a test or a screen reader, sees the stage whole).
  for (const int page : {kIdPageWelcome, kIdPageDetails, kIdPageCheck, kIdPageExtraction,
                         kIdPageInstallComplete, kIdPageFinish}) {
    const HWND control = Control(page);
    if (control == nullptr) continue;
    ::EnableWindow(control, page == shown_page);
    ::ShowWindow(control, page == shown_page ? SW_SHOW : SW_HIDE);
  }
  FocusDefault();
}

void WizardWindow::MarkMnemonics(int page) {
  // The buttons and the check box shown with `page`: those whose text marks no shortcut get one
  // that none of the others has.
  constexpr size_t kMost = 8;
  HWND shown[kMost];
  MnemonicText texts[kMost];
  size_t count = 0;
  for (size_t i = 0; i < kControlCount && count < kMost; ++i) {
    const ControlEntry& entry = kControls[i];
    if (entry.kind != ControlKind::kButton && entry.kind != ControlKind::kCheckBox) continue;
    if (controls_[i] == nullptr || (entry.parent != 0 && entry.parent != page)) continue;
    shown[count] = controls_[i];
    ::GetWindowTextW(shown[count], reinterpret_cast<wchar_t*>(texts[count]),
                     static_cast<int>(kMnemonicTextCapacity));
    ++count;
  }
  AddMissingMnemonics(texts, count);
  for (size_t i = 0; i < count; ++i) {
    ::SetWindowTextW(shown[i], reinterpret_cast<const wchar_t*>(texts[i]));
  }
}

// Finds the button's id and its record together; any value other than back or next means Cancel.
void WizardWindow::SetButtonEnabled(WizardButton button, bool enabled) {
  int id = kIdCancel;
  ButtonState* target = &state_.Cancel;
  if (button == WizardButton::kBack) {
    id = kIdBack;
    target = &state_.Back;
  } else if (button == WizardButton::kNext) {
    id = kIdNext;
    target = &state_.Next;
  }
  // The record has to follow the control: DM_GETDEFID decides by it whether Enter presses Next.
  target->Enabled = enabled;
  ::EnableWindow(Control(id), enabled);
}

// The pages hold nothing to act on while an extraction runs, and the log must stay scrollable
// (and readable by a screen reader) meanwhile: the content area stays enabled.
void WizardWindow::SetPagesEnabled(bool /*enabled*/) {}

// The flag takes effect at the next WM_SETCURSOR, which comes when the mouse moves. With the mouse
// at rest the cursor would stay as it is, so it is set here as well.
void WizardWindow::SetBusy(bool busy) {
  busy_ = busy;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  const HWND under = ::WindowFromPoint(cursor);
  // Over another program's window the cursor is not this window's to change.
  if (under == handle() || ::IsChild(handle(), under)) {
    ::SetCursor(::LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
  }
}

void WizardWindow::ShowCheckOverlay(bool shown) {
  // While the package is opened only Cancel does something: what looks pressable is disabled.
  ::EnableWindow(Control(kIdBrowse), !shown);
  ::EnableWindow(Control(kIdNext), !shown && state_.Next.Enabled);
  ::ShowWindow(Control(kIdDelim0), shown ? SW_HIDE : SW_SHOW);
  ::ShowWindow(Control(kIdCheckOverlay), shown ? SW_SHOW : SW_HIDE);
  ::UpdateWindow(handle());
}

void WizardWindow::SetCheckProgress(int percent) {
  ::SendMessageW(Control(kIdCheckProgress), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  AnnounceProgress(percent);
}

void WizardWindow::AnnounceProgress(int percent) {
  // In steps of 10 %, so that a screen reader keeps up; only while its page shows (a late
  // report after the last page would follow its heading).
  const int step = percent / 10 * 10;
  if (step <= announced_percent_ ||
      (state_.Stage != WizardStage::PackageCheck && state_.Stage != WizardStage::Extraction)) {
    return;
  }
  announced_percent_ = step;
  readers_.Announce(FormatText(Text(kPercentDone), {int64_t{step}}), kMsgAnnounce, true);
}

void WizardWindow::Announce(const WideString& text) { readers_.Announce(text, kMsgAnnounce); }

void WizardWindow::SetFileLine(const WideString& text) {
  ::SetWindowTextW(Control(kIdFileName), W(text));
}

void WizardWindow::SetItemProgress(int percent) {
  ::SendMessageW(Control(kIdItemProgress), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void WizardWindow::SetArchiveProgress(int percent) {
  ::SendMessageW(Control(kIdArchiveProgress), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  AnnounceProgress(percent);
}

// Runs on the window's thread, as FlushLog does: pending_log_ has no lock. Lines that come before
// the message is handled join the batch it will write.
void WizardWindow::AddLogLine(const WideString& line) {
  // Lines are added to the box in batches: one redraw per batch, however many files.
  if (pending_log_.empty()) ::PostMessageW(handle(), kMsgFlushLog, 0, 0);
  // The break goes before a line, not after it, so the log does not end in an empty one. Into an
  // empty box, "a" and "b" collect as "a", CR LF, "b"; a "c" after the flush starts with CR LF,
  // because the box has text by then.
  if (::GetWindowTextLengthW(Control(kIdLog)) > 0 || !pending_log_.empty()) pending_log_ += u"\r\n";
  pending_log_ += line;
}

// Moves the collected text to the end of the box and scrolls it into view. It also runs directly
// before a message or question, so a kMsgFlushLog still in the queue can find nothing left to do.
void WizardWindow::FlushLog() {
  if (pending_log_.empty()) return;
  const HWND log = Control(kIdLog);
  // An empty selection at the end makes EM_REPLACESEL append; any selection made by the user is
  // dropped, not overwritten.
  const LRESULT end = ::GetWindowTextLengthW(log);
  ::SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), end);
  ::SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(W(pending_log_)));
  ::SendMessageW(log, EM_SCROLLCARET, 0, 0);
  // Empty again, so that the next AddLogLine posts a new message.
  pending_log_.clear();
}

void WizardWindow::ShowMessage(MessageKind kind, const WideString& title, const WideString& text) {
  FlushLog();
  Announce(text);
  readers_.Flush();  // before the dialog's own loop
  ::MessageBoxW(handle(), W(text), W(title),
                MB_OK | (kind == MessageKind::kError ? MB_ICONERROR : 0) | ReadingOrder());
}

bool WizardWindow::AskYesNo(const WideString& title, const WideString& text) {
  Announce(text);
  readers_.Flush();
  return ::MessageBoxW(handle(), W(text), W(title), MB_YESNO | MB_ICONQUESTION | ReadingOrder()) ==
         IDYES;
}

PromptAnswer WizardWindow::AskConfirm(const WideString& text, unsigned buttons) {
  FlushLog();
  Announce(text);
  readers_.Flush();  // before the dialog's own loop
  return RunConfirmDialog(handle(), text, buttons, fonts_[kNormal].get(), dpi_);
}

WideString WizardWindow::BrowseForFolder(const WideString& title, const WideString& initial) {
  // The ui:: prefix picks the free function; without it the method would call itself.
  return ui::BrowseForFolder(handle(), title, initial);
}

void WizardWindow::ShellOpen(const WideString& target) { platform::ShellOpen(target); }

// Posts instead of destroying at once, so the caller can finish before the window goes. After the
// window is gone it does nothing.
void WizardWindow::Close() {
  if (live_ != nullptr) ::PostMessageW(handle(), kMsgClose, 0, 0);
}

// Queues work for the window's thread and returns without waiting. Items run in the order they
// were added.
void WizardWindow::Post(std::function<void()> work) {
  std::lock_guard<platform::Mutex> lock(posted_mutex_);
  const HWND window = live_;
  // With no window the work is dropped, so a caller must not count on its being run.
  if (window == nullptr) return;
  posted_.push_back(std::move(work));
  // One message stands for the whole batch: three calls before it is handled make the sizes 1, 2
  // and 3, and only the first posts.
  if (posted_.size() == 1) ::PostMessageW(window, kMsgPost, 0, 0);
}

void WizardWindow::RunPosted() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<platform::Mutex> lock(posted_mutex_);
    // Taking the whole batch leaves posted_ empty, so the next Post, even from a running item,
    // finds size 1 and posts again.
    work.swap(posted_);
  }
  // Run outside the lock, so that an item may call Post itself and other threads are not held up
  // while it works.
  for (const std::function<void()>& item : work) item();
}

// Waits for the result, unlike Post, so the caller must not hold a lock that the window's thread
// may need. `work` only refers to the callable, which stays alive because the caller is blocked.
void WizardWindow::Synchronize(FunctionRef<void()> work) {
  // Read once, so the test and the send below use the same handle even if live_ is cleared between
  // them. When it is null, the work is not run.
  const HWND window = live_;
  // The window's thread runs the work while this thread waits; a window destroyed meanwhile
  // answers without running it.
  if (window != nullptr)
    ::SendMessageW(window, kMsgSynchronize, 0, reinterpret_cast<LPARAM>(&work));
}

}  // namespace sfx::ui
