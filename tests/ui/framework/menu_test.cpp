// Pop-up menus from menu layouts, chosen with the keyboard on the offscreen
// platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "ui/framework/menu_wnd.h"
#include "ui/framework/paint_manager.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

constexpr const char* kMenuXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window>
  <Menu width="150" bkcolor="#FF202020" textcolor="#FFE0E0E0" hotbkcolor="#FF3A3A3A">
    <MenuElement name="about_menu" textid="greeting"/>
    <MenuElement name="off" text="Off" enabled="false"/>
    <MenuElement name="gone" text="Gone" visible="false"/>
    <MenuSeparator/>
    <MenuElement name="left" text="Left &amp; more">
      <MenuElement name="left_down" text="Down"/>
      <MenuElement name="left_up" text="Up" checked="true"/>
    </MenuElement>
    <Unknown name="skipped"/>
    <MenuElement name="exit" text="Exit"/>
  </Menu>
</Window>)";

QStringList ActionTexts(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions())
    out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetResources();
    owner.resize(300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  }
  void TearDown() override { CResourceManager::GetInstance().Release(); }

  QWidget owner;
};

TEST_F(MenuTest, ReadsItemsSubMenusAndLook) {
  CMenuWnd menu;
  ASSERT_TRUE(menu.LoadFromText(kMenuXml));
  ASSERT_EQ(menu.Items().size(), 6u);  // the unknown element is skipped
  EXPECT_TRUE(menu.Items()[3].separator);
  ASSERT_NE(menu.FindItem("left_up"), nullptr);
  EXPECT_TRUE(menu.FindItem("left_up")->checked);
  EXPECT_FALSE(menu.FindItem("off")->enabled);
  EXPECT_EQ(menu.FindItem("nothing"), nullptr);
  EXPECT_EQ(menu.Style().width, 150);
  EXPECT_EQ(menu.Style().bkColor, 0xFF202020u);

  // A bare <Menu> reads too; a text without one, or broken XML, changes
  // nothing.
  EXPECT_TRUE(menu.LoadFromText(R"(<Menu><MenuElement name="only"/></Menu>)"));
  EXPECT_EQ(menu.Items().size(), 1u);
  EXPECT_FALSE(menu.LoadFromText(R"(<Window><VerticalLayout/></Window>)"));
  EXPECT_FALSE(menu.LoadFromText(R"(<Menu><MenuElement name="x">)"));
  EXPECT_FALSE(menu.LoadFromText(""));
  ASSERT_EQ(menu.Items().size(), 1u);
  EXPECT_EQ(menu.Items()[0].name, "only");
}

TEST_F(MenuTest, ShowsTheItemsInTheCurrentLanguage) {
  ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(QStringLiteral("lang_a.xml")));
  CMenuWnd menu;
  ASSERT_TRUE(menu.LoadFromText(kMenuXml));
  ASSERT_TRUE(menu.Show(&owner, owner.mapToGlobal(QPoint(10, 10))));
  QMenu* qmenu = menu.GetMenu();
  ASSERT_NE(qmenu, nullptr);
  EXPECT_EQ(ActionTexts(qmenu), QStringList({"Hello", "Off", "-", "Left && more", "Exit"}));
  EXPECT_FALSE(qmenu->actions()[1]->isEnabled());
  QMenu* sub = qmenu->actions()[3]->menu();
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->actions()[1]->isChecked());
  menu.Close();
  EXPECT_FALSE(menu.IsVisible());
}

// A sub-menu is a window of its own: it shows the menu's font, not the
// application's.
TEST_F(MenuTest, SubMenusUseTheMenusFont) {
  CPaintManagerUI pm;
  pm.Init(&owner);
  pm.AddFont(7, "DejaVu Sans", 23, true);
  CMenuWnd menu;
  menu.SetPaintManager(&pm);
  ASSERT_TRUE(menu.LoadFromText(
      R"(<Menu font="7"><MenuElement name="left" text="Left">)"
      R"(<MenuElement name="left_down" text="Down"/></MenuElement></Menu>)"));
  ASSERT_TRUE(menu.Show(&owner, owner.mapToGlobal(QPoint(10, 10))));
  QMenu* qmenu = menu.GetMenu();
  ASSERT_NE(qmenu, nullptr);
  EXPECT_EQ(qmenu->font(), pm.GetFont(7));
  ASSERT_NE(qmenu->actions()[0]->menu(), nullptr);
  EXPECT_EQ(qmenu->actions()[0]->menu()->font(), qmenu->font());
  menu.Close();
}

TEST_F(MenuTest, ChoosingCallsTheHandlerOnceTheMenuHasClosed) {
  CMenuWnd menu;
  ASSERT_TRUE(menu.LoadFromText(kMenuXml));
  QStringList chosen;
  bool visibleDuringHandler = true;
  menu.SetItemHandler([&](const QString& name) {
    chosen << name;
    visibleDuringHandler = menu.IsVisible();
  });
  ASSERT_TRUE(menu.Show(&owner, owner.mapToGlobal(QPoint(10, 10))));
  QMenu* qmenu = menu.GetMenu();
  ASSERT_NE(qmenu, nullptr);
  ASSERT_TRUE(qmenu->isVisible());
  // Down to the first item, over the disabled one and the separator to the
  // sub-menu, into it, and choose its first item.
  QTest::keyClick(qmenu, Qt::Key_Down);
  QTest::keyClick(qmenu, Qt::Key_Down);
  QTest::keyClick(qmenu, Qt::Key_Right);
  QMenu* sub = qmenu->actions()[3]->menu();
  ASSERT_TRUE(test::WaitUntil([&] { return sub->isVisible(); }));
  QTest::keyClick(sub, Qt::Key_Return);
  EXPECT_TRUE(chosen.isEmpty()) << "not from inside the menu's own event";
  ASSERT_TRUE(test::WaitUntil([&] { return !chosen.isEmpty(); }));
  test::Pump(10);
  EXPECT_EQ(chosen, QStringList({"left_down"}));
  EXPECT_FALSE(visibleDuringHandler);
}

TEST_F(MenuTest, EscapeClosesWithoutAChoice) {
  CMenuWnd menu;
  ASSERT_TRUE(menu.LoadFromText(kMenuXml));
  int calls = 0;
  menu.SetItemHandler([&](const QString&) { ++calls; });
  ASSERT_TRUE(menu.Show(&owner, owner.mapToGlobal(QPoint(10, 10))));
  QTest::keyClick(menu.GetMenu(), Qt::Key_Down);
  QTest::keyClick(menu.GetMenu(), Qt::Key_Escape);
  test::Pump(20);
  EXPECT_FALSE(menu.IsVisible());
  EXPECT_EQ(calls, 0);
}

TEST_F(MenuTest, AMenuWithNothingToShowDoesNotOpen) {
  CMenuWnd menu;
  ASSERT_TRUE(menu.LoadFromText(R"(<Menu><MenuElement name="a" visible="false"/></Menu>)"));
  EXPECT_FALSE(menu.Show(&owner, QPoint(0, 0)));
  EXPECT_EQ(menu.GetMenu(), nullptr);
}

TEST_F(MenuTest, CreateMenuFromAFileGoesAwayAfterTheChoice) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("menu.xml"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(kMenuXml);
  file.close();

  EXPECT_EQ(CMenuWnd::CreateMenu(&owner, dir.filePath("missing.xml"), QPoint(0, 0), {}), nullptr);

  QString chosen;
  QPointer<CMenuWnd> menu = CMenuWnd::CreateMenu(&owner, path, owner.mapToGlobal(QPoint(20, 20)),
                                                 [&](const QString& name) { chosen = name; });
  ASSERT_NE(menu, nullptr);
  QMenu* qmenu = menu->GetMenu();
  ASSERT_NE(qmenu, nullptr);
  QTest::keyClick(qmenu, Qt::Key_Up);  // from nothing selected: the last item
  QTest::keyClick(qmenu, Qt::Key_Return);
  EXPECT_TRUE(test::WaitUntil([&] { return menu.isNull(); }));
  EXPECT_EQ(chosen, "exit");

  // Closed without a choice, it goes too.
  menu = CMenuWnd::CreateMenu(&owner, path, QPoint(0, 0), {});
  ASSERT_NE(menu, nullptr);
  QTest::keyClick(menu->GetMenu(), Qt::Key_Escape);
  EXPECT_TRUE(test::WaitUntil([&] { return menu.isNull(); }));
}

TEST_F(MenuTest, TheHandlerMayDeleteTheMenu) {
  auto* menu = new CMenuWnd;
  ASSERT_TRUE(menu->LoadFromText(kMenuXml));
  QPointer<CMenuWnd> watch(menu);
  menu->SetItemHandler([menu](const QString&) { delete menu; });
  ASSERT_TRUE(menu->Show(&owner, QPoint(0, 0)));
  QTest::keyClick(menu->GetMenu(), Qt::Key_Down);
  QTest::keyClick(menu->GetMenu(), Qt::Key_Return);
  EXPECT_TRUE(test::WaitUntil([&] { return watch.isNull(); }));
  test::Pump(10);
}

TEST(MenuPlacementTest, MenusOpenClearOfTheEdges) {
  const QRect area(0, 0, 1000, 700);  // a panel below 700 is not part of it
  const QSize menu(200, 300);
  const struct {
    const char* what;
    QPoint at;
    QPoint expected;
  } cases[] = {
      {"room on both sides", {100, 100}, {100, 100}},
      {"near the right edge: opens to the left", {900, 100}, {700, 100}},
      {"near the bottom: opens upwards", {100, 600}, {100, 300}},
      {"the corner: both", {990, 690}, {790, 390}},
      {"exactly fitting stays", {800, 400}, {800, 400}},
      {"left of the area: moved in", {-50, 100}, {0, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaceMenu(c.at, menu, area), c.expected) << c.what;
  // Larger than the area: as far in as possible, top left kept visible.
  EXPECT_EQ(PlaceMenu({500, 500}, QSize(1200, 800), area), QPoint(0, 0));
}

}  // namespace
}  // namespace orvik::ui
