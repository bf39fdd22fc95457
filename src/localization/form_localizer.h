// Translates a window's texts by the string numbers in the Tag of its elements. The window is
// reached through the small interface below, which the Win32 wizard window and the tests
// implement, so the rules live here and nowhere else.
#pragma once

#include <cstddef>
#include <functional>

#include "common/function_ref.h"
#include "common/text.h"

namespace sfx {

// The kinds of element whose text is translated; every other kind is ComponentKind::kOther.
enum class ComponentKind {
  kLabel,
  kEdit,
  kMemo,
  kButton,
  kSpeedButton,
  kCheckBox,
  kPopupMenu,
  kOther
};

// One component owned by the window.
class LocalizableComponent {
 public:
  virtual ~LocalizableComponent() = default;
  virtual ComponentKind Kind() const = 0;
  virtual int Tag() const = 0;
  // The caption or text; for a memo its lines joined by CR LF.
  virtual WideString Text() const = 0;
  virtual void SetText(const WideString& text) = 0;
  // True for an element that holds only 8-bit text: it receives the translation in the
  // system's code page.
  virtual bool HoldsOnly8BitText() const { return false; }
  // Top-level items of a popup menu (empty for other kinds).
  virtual size_t ItemCount() const { return 0; }
  virtual int ItemTag(size_t /*index*/) const { return 0; }
  virtual WideString ItemCaption(size_t /*index*/) const { return {}; }
  virtual void SetItemCaption(size_t /*index*/, const WideString& /*caption*/) {}
};

class LocalizableForm {
 public:
  virtual ~LocalizableForm() = default;
  virtual int Tag() const = 0;
  virtual WideString Caption() const = 0;
  virtual void SetCaption(const WideString& caption) = 0;
  // Components in ownership order: designed ones first, then those created at run time.
  virtual size_t ComponentCount() const = 0;
  virtual LocalizableComponent& Component(size_t index) = 0;
};

// The text of string `number`, or `fallback` when there is none.
using TextLookup = std::function<WideString(int number, const WideString& fallback)>;

// Window and components with a Tag above 100000 get the text of that number, their current
// text serving as the default; popup-menu items with a Tag above 0 likewise. Visits hidden and
// disabled elements too. Calling it again changes nothing more.
void LocalizeForm(LocalizableForm& form,
                  FunctionRef<WideString(int number, const WideString& fallback)> get_text);

}  // namespace sfx
