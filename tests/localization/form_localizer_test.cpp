/*
 * Runs LocalizeForm over an in-memory form and its components, so the rules for which captions are
 * translated can be checked without a real window. A pack object supplies texts through a lookup
 * callback and logs the numbers asked for, which lets a test tell a refused tag from a number the
 * pack lacks. Each test fills the pack and the form, calls LocalizeForm and reads the captions
 * back from the fakes.
 */
#include "localization/form_localizer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace sfx {
namespace {

struct FakeItem {
  int tag;
  WideString caption;
};

// Serves for every kind of component: the kind is a constructor argument, and both a text and a
// list of items are stored whether or not that kind uses them.
class FakeComponent : public LocalizableComponent {
 public:
  FakeComponent(ComponentKind kind, int tag, WideString text, std::vector<FakeItem> items = {})
      : kind_(kind), tag_(tag), text_(std::move(text)), items_(std::move(items)) {}
  ComponentKind Kind() const override { return kind_; }
  int Tag() const override { return tag_; }
  WideString Text() const override { return text_; }
  void SetText(const WideString& text) override { text_ = text; }
  size_t ItemCount() const override { return items_.size(); }
  // There is no bounds check here or in the two item methods below, so i must be less than
  // ItemCount().
  int ItemTag(size_t i) const override { return items_[i].tag; }
  WideString ItemCaption(size_t i) const override { return items_[i].caption; }
  void SetItemCaption(size_t i, const WideString& caption) override { items_[i].caption = caption; }
  const std::vector<FakeItem>& items() const { return items_; }

 private:
  ComponentKind kind_;
  int tag_;
  WideString text_;
  std::vector<FakeItem> items_;
};

class FakeForm : public LocalizableForm {
 public:
  FakeForm(int tag, WideString caption) : tag_(tag), caption_(std::move(caption)) {}
  int Tag() const override { return tag_; }
  WideString Caption() const override { return caption_; }
  void SetCaption(const WideString& caption) override { caption_ = caption; }
  size_t ComponentCount() const override { return components_.size(); }
  LocalizableComponent& Component(size_t i) override { return components_[i]; }
  // The result refers into the vector, and a later Add may reallocate it. The tests ignore the
  // result and reach components by index through At.
  FakeComponent& Add(FakeComponent component) {
    return components_.emplace_back(std::move(component));
  }
  FakeComponent& At(size_t i) { return components_[i]; }

 private:
  int tag_;
  WideString caption_;
  std::vector<FakeComponent> components_;
};

// A pack that knows a few numbers; every lookup is recorded.
struct FakePack {
  explicit FakePack(std::map<int, WideString> known) : texts(std::move(known)) {}
  std::map<int, WideString> texts;
  // Numbers in the order they were asked for, repeats included.
  std::vector<int> asked;
  // The callback keeps a pointer to this pack, so the pack must outlive it.
  TextLookup Lookup() {
    return [this](int number, const WideString& fallback) {
      // Logged before the search, so a number the pack lacks is recorded too.
      asked.push_back(number);
      const auto it = texts.find(number);
      return it == texts.end() ? fallback : it->second;
    };
  }
};

TEST(LocalizeFormTest, TranslatesTaggedElementsOfTextKinds) {
  FakePack pack({{100001, u"Window"},
                 {100045, u"Next"},
                 {100054, u"Folder"},
                 {100057, u"Run it"},
                 {100060, u"Memo\r\ntext"},
                 {100061, u"Edit"},
                 {100062, u"Speed"},
                 {100063, u"Timer"}});
  FakeForm form(100001, u"Окно");
  form.Add({ComponentKind::kButton, 100045, u"Далее"});
  form.Add({ComponentKind::kLabel, 100054, u"Папка"});
  form.Add({ComponentKind::kCheckBox, 100057, u"Запустить"});
  form.Add({ComponentKind::kMemo, 100060, u"Строка"});
  form.Add({ComponentKind::kEdit, 100061, u"Поле"});
  form.Add({ComponentKind::kSpeedButton, 100062, u"Кнопка"});
  form.Add({ComponentKind::kOther, 100063, u"timer"});       // kinds without text stay
  form.Add({ComponentKind::kLabel, 100000, u"Tag 100000"});  // 100000 is not a string number
  form.Add({ComponentKind::kLabel, 100099, u"Not in pack"});

  LocalizeForm(form, pack.Lookup());

  EXPECT_EQ(form.Caption(), u"Window");
  const std::vector<WideString> expected = {u"Next",         u"Folder",     u"Run it",
                                            u"Memo\r\ntext", u"Edit",       u"Speed",
                                            u"timer",        u"Tag 100000", u"Not in pack"};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(form.At(i).Text(), expected[i]) << i;
  // The window's number comes first, then the components in index order. 100063 is missing because
  // of its component's kind and 100000 because of its value, while 100099 was asked for and fell
  // back to the existing caption.
  EXPECT_EQ(pack.asked,
            (std::vector<int>{100001, 100045, 100054, 100057, 100060, 100061, 100062, 100099}));

  // A second pass translates nothing further.
  LocalizeForm(form, pack.Lookup());
  EXPECT_EQ(form.At(0).Text(), u"Next");
}

TEST(LocalizeFormTest, WindowWithSmallTagKeepsItsCaption) {
  // The pack does know 100000, so an unchanged caption shows that the tag was refused and not that
  // a text was lacking.
  FakePack pack({{100000, u"never"}});
  FakeForm form(100000, u"Setup");
  LocalizeForm(form, pack.Lookup());
  EXPECT_EQ(form.Caption(), u"Setup");
  EXPECT_TRUE(pack.asked.empty());
}

TEST(LocalizeFormTest, PopupMenusTranslateTopLevelItemsWithPositiveTags) {
  FakePack pack({{1, u"One"}, {2, u"Two"}});
  FakeForm form(0, u"");
  // The menu's own tag lets its items be translated. Item tags are string numbers as they stand,
  // without the 100000 threshold: tag 1 finds text 1.
  form.Add({ComponentKind::kPopupMenu, 100100, u"", {{1, u"Один"}, {0, u"Ноль"}, {-2, u"Минус"}}});
  form.Add({ComponentKind::kPopupMenu, 100000, u"", {{2, u"Два"}}});  // menu itself not tagged
  LocalizeForm(form, pack.Lookup());
  EXPECT_EQ(form.At(0).items()[0].caption, u"One");
  EXPECT_EQ(form.At(0).items()[1].caption, u"Ноль");
  EXPECT_EQ(form.At(0).items()[2].caption, u"Минус");
  // The pack does know 2, so the caption stays because of the menu's tag of 100000.
  EXPECT_EQ(form.At(1).items()[0].caption, u"Два");
}

}  // namespace
}  // namespace sfx
