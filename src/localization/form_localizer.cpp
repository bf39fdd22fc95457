#include "localization/form_localizer.h"

#include "platform/code_page.h"

namespace sfx {
namespace {

// Tags up to this value are left free for other uses.
constexpr int kFirstStringTag = 100001;

bool HasTranslatableText(TComponentKind kind) {
  switch (kind) {
    case TComponentKind::Label:
    case TComponentKind::Edit:
    case TComponentKind::Memo:
    case TComponentKind::Button:
    case TComponentKind::SpeedButton:
    case TComponentKind::CheckBox:
      return true;
    case TComponentKind::PopupMenu:
    case TComponentKind::Other:
      return false;
  }
  return false;
}

}  // namespace

void LocalizeForm(TLocalizableForm& form, const TTextLookup& get_text) {
  if (form.Tag() >= kFirstStringTag) form.SetCaption(get_text(form.Tag(), form.Caption()));

  for (size_t i = 0; i < form.ComponentCount(); ++i) {
    TLocalizableComponent& component = form.Component(i);
    if (component.Tag() < kFirstStringTag) continue;
    if (HasTranslatableText(component.Kind())) {
      WideString text = get_text(component.Tag(), component.Text());
      if (component.HoldsOnly8BitText()) text = platform::AnsiToWide(platform::WideToAnsi(text));
      component.SetText(text);
    } else if (component.Kind() == TComponentKind::PopupMenu) {
      for (size_t item = 0; item < component.ItemCount(); ++item) {
        const int tag = component.ItemTag(item);
        if (tag > 0) component.SetItemCaption(item, get_text(tag, component.ItemCaption(item)));
      }
    }
  }
}

}  // namespace sfx
