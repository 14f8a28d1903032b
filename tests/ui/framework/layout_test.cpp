#include <gtest/gtest.h>

#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

#include "ui/framework/containers.h"
#include "ui/framework/dialog_builder.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

struct LayoutCase {
  const char* what;
  int dpi;
  QSize size;  // of the root container
  const char* xml;
  std::vector<std::pair<const char*, QRect>> expected;
};

TEST(LayoutTest, ChildrenGetTheRectanglesTheirAttributesAskFor) {
  const LayoutCase cases[] = {
      {"fixed child, the rest shared, with inset and child padding",
       96,
       {300, 100},
       R"(<HorizontalLayout inset="10,5,10,5" childpadding="4">
            <Control name="a" width="50"/><Control name="b"/><Control name="c"/>
          </HorizontalLayout>)",
       {{"a", {10, 5, 50, 90}}, {"b", {64, 5, 111, 90}}, {"c", {179, 5, 111, 90}}}},
      {"shares breaking min or max are pinned and the rest shared again",
       96,
       {300, 50},
       R"(<HorizontalLayout>
            <Control name="a" maxwidth="40"/><Control name="b"/><Control name="c" minwidth="200"/>
          </HorizontalLayout>)",
       {{"a", {0, 0, 40, 50}}, {"b", {40, 0, 60, 50}}, {"c", {100, 0, 200, 50}}}},
      {"padding, a hidden child taking no space, rounding left to the last",
       96,
       {100, 100},
       R"(<VerticalLayout>
            <Control name="a" padding="2,3,4,5"/><Control name="hidden" height="30" visible="false"/>
            <Control name="b"/><Control name="c"/>
          </VerticalLayout>)",
       {{"a", {2, 3, 94, 30}}, {"b", {0, 38, 100, 30}}, {"c", {0, 68, 100, 32}}}},
      {"fixed sizes placed by childalign and childvalign",
       96,
       {200, 100},
       R"(<HorizontalLayout childalign="center" childvalign="vcenter">
            <Control name="a" width="40" height="20"/><Control name="b" width="60" height="30"/>
          </HorizontalLayout>)",
       {{"a", {50, 40, 40, 20}}, {"b", {90, 35, 60, 30}}}},
      {"a floating child sits at its pos over the others",
       96,
       {100, 100},
       R"(<Container><Control name="f" float="true" pos="10,20,60,50"/><Control name="fill"/></Container>)",
       {{"f", {10, 20, 50, 30}}, {"fill", {0, 0, 100, 100}}}},
      {"fixed sizes beyond the space leave flexible children empty, not negative",
       96,
       {100, 40},
       R"(<HorizontalLayout>
            <Control name="a" width="80"/><Control name="b"/><Control name="c" width="80"/>
          </HorizontalLayout>)",
       {{"a", {0, 0, 80, 40}}, {"b", {80, 0, 0, 40}}, {"c", {80, 0, 80, 40}}}},
      {"every size attribute scales with the DPI",
       144,
       {300, 150},
       R"(<HorizontalLayout inset="10,0,0,0" childpadding="2">
            <Control name="a" width="40" height="20" padding="4,0,0,0"/><Control name="b"/>
          </HorizontalLayout>)",
       {{"a", {21, 0, 60, 30}}, {"b", {84, 0, 216, 150}}}},
      {"a stack keeps fixed sizes at the top left",
       96,
       {100, 100},
       R"(<Container inset="1,1,1,1"><Control name="a" width="30" height="10" padding="2,2,0,0"/></Container>)",
       {{"a", {3, 3, 30, 10}}}},
  };
  for (const LayoutCase& c : cases) {
    CPaintManagerUI pm;
    ASSERT_TRUE(pm.SetDPI(c.dpi));
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.CreateFromText(c.xml, "inline", &pm));
    ASSERT_NE(root, nullptr) << c.what;
    pm.AttachDialog(root.get());
    root->SetPos(QRect(QPoint(0, 0), c.size));
    for (const auto& [name, rect] : c.expected) {
      CControlUI* control = pm.FindControl(name);
      ASSERT_NE(control, nullptr) << c.what << ": " << name;
      EXPECT_EQ(control->geometry(), rect) << c.what << ": " << name;
    }
  }
}

TEST(LayoutTest, ChangedSizesAreLaidOutFromTheEventLoop) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.CreateFromText(
      R"(<HorizontalLayout><Control name="a" width="20"/><Control name="b"/></HorizontalLayout>)",
      "inline", &pm));
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root.get());
  root->SetPos(QRect(0, 0, 100, 10));
  CControlUI* a = pm.FindControl("a");
  CControlUI* b = pm.FindControl("b");
  a->SetFixedWidth(50);
  ASSERT_TRUE(test::WaitUntil([&] { return b->geometry() == QRect(50, 0, 50, 10); }));
  a->SetVisible(false);
  ASSERT_TRUE(test::WaitUntil([&] { return b->geometry() == QRect(0, 0, 100, 10); }));
}

TEST(ContainerTest, OwnershipRulesKeepTheTreeSound) {
  CPaintManagerUI pm;
  auto* root = new CVerticalLayoutUI;
  std::unique_ptr<CControlUI> owner(root);
  pm.AttachDialog(root);
  auto* left = new CHorizontalLayoutUI;
  auto* right = new CHorizontalLayoutUI;
  ASSERT_TRUE(root->Add(left));
  ASSERT_TRUE(root->Add(right));

  EXPECT_FALSE(left->Add(nullptr));
  EXPECT_FALSE(left->Add(left));  // itself
  EXPECT_FALSE(left->Add(root));  // an ancestor: a cycle
  EXPECT_FALSE(root->Add(left));  // already an item

  auto* item = new CControlUI;
  item->SetName("item");
  ASSERT_TRUE(left->Add(item));
  EXPECT_EQ(item->GetManager(), &pm);
  // Moving to another container takes it out of the first, alive.
  ASSERT_TRUE(right->AddAt(item, 5));  // index clamped to the end
  EXPECT_EQ(left->GetCount(), 0);
  EXPECT_EQ(right->GetItemAt(0), item);
  EXPECT_EQ(pm.FindControl("item"), item);

  QPointer<CControlUI> watch(item);
  ASSERT_TRUE(right->Remove(item));
  EXPECT_FALSE(right->Remove(item));
  // Gone from the tree at once, deleted from the event loop.
  EXPECT_EQ(pm.FindControl("item"), nullptr);
  EXPECT_EQ(item->GetManager(), nullptr);
  EXPECT_TRUE(test::WaitUntil([&] { return watch.isNull(); }));

  auto* tab = new CTabLayoutUI;
  root->Add(tab);
  std::vector<CControlUI*> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(new CControlUI);
    tab->Add(pages.back());
  }
  EXPECT_EQ(tab->GetCurSel(), 0);
  EXPECT_TRUE(tab->SelectItem(2));
  EXPECT_FALSE(tab->SelectItem(3));
  EXPECT_FALSE(tab->SelectItem(-1));
  EXPECT_EQ(tab->GetCurSel(), 2);
  // Removing the selected last page selects the new last one.
  ASSERT_TRUE(tab->Remove(pages[2]));
  EXPECT_EQ(tab->GetCurSel(), 1);
  EXPECT_TRUE(pages[1]->IsVisible());
  EXPECT_FALSE(pages[0]->IsVisible());
  // Adding a page before the selected one keeps that page selected.
  auto* first = new CControlUI;
  ASSERT_TRUE(tab->AddAt(first, 0));
  EXPECT_EQ(tab->GetItemAt(tab->GetCurSel()), pages[1]);
  EXPECT_FALSE(first->IsVisible());
  tab->RemoveAll();
  EXPECT_EQ(tab->GetCurSel(), -1);
}

}  // namespace
}  // namespace orvik::ui
