/*
 * Replaces a window's caption, component texts and popup-menu captions with what get_text returns
 * for their tags. The current text goes along as the fallback, so an element whose number has no
 * translation can keep its wording.
 */
#include "localization/form_localizer.h"

#include "platform/code_page.h"

namespace sfx {
namespace {

// Tags up to this value are left free for other uses.
constexpr int kFirstStringTag = 100001;

bool HasTranslatableText(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::kLabel:
    case ComponentKind::kEdit:
    case ComponentKind::kMemo:
    case ComponentKind::kButton:
    case ComponentKind::kSpeedButton:
    case ComponentKind::kCheckBox: return true;
    case ComponentKind::kPopupMenu:
    case ComponentKind::kOther: return false;
  }
  return false;
}

}  // namespace

void LocalizeForm(LocalizableForm& form,
                  FunctionRef<WideString(int number, const WideString& fallback)> get_text) {
  if (form.Tag() >= kFirstStringTag) form.SetCaption(get_text(form.Tag(), form.Caption()));

  for (size_t i = 0; i < form.ComponentCount(); ++i) {
    LocalizableComponent& component = form.Component(i);
    // This test also covers popup menus: a menu tagged below the threshold is skipped with all its
    // items, although the items themselves need only a tag above 0.
    if (component.Tag() < kFirstStringTag) continue;
    if (HasTranslatableText(component.Kind())) {
      WideString text = get_text(component.Tag(), component.Text());
      // The round trip reduces the translation to what the system code page can hold before the
      // element receives it.
      if (component.HoldsOnly8BitText()) text = platform::AnsiToWide(platform::WideToAnsi(text));
      component.SetText(text);
    } else if (component.Kind() == ComponentKind::kPopupMenu) {
      for (size_t item = 0; item < component.ItemCount(); ++item) {
        const int tag = component.ItemTag(item);
        if (tag > 0) component.SetItemCaption(item, get_text(tag, component.ItemCaption(item)));
      }
    }
  }
}

}  // namespace sfx
