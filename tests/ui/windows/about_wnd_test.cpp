#include "ui/windows/about_wnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>

#include "tests/ui/windows/windows_test_support.h"
#include "platform/app_messages.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {
namespace {

using test::ClickControl;

class AboutWndTest : public ::testing::Test {
 protected:
  void SetUp() override { test::UseSkin(test::SkinDir(), QStringLiteral("lan_en.xml")); }
  void TearDown() override { test::FlushDeletes(); }

  static CControlUI* Find(CAboutWnd& w, const char* name) {
    return w.GetPaintManager().FindControl(QString::fromLatin1(name));
  }

  std::unique_ptr<CAboutWnd> MakeWindow() {
    auto w = std::make_unique<CAboutWnd>();
    EXPECT_TRUE(w->Create(nullptr, QStringLiteral("  "), Qt::Tool));
    return w;
  }

  // Runs the window modally; action acts on it from its modal loop.
  static int RunModal(CAboutWnd& w, std::function<void(CAboutWnd&)> action) {
    QPointer<CAboutWnd> guard(&w);
    QTimer::singleShot(0, [guard, action] {
      if (!guard.isNull()) action(*guard);
    });
    // A window the action failed to close must not hang the test run.
    QTimer::singleShot(5000, &w, [guard] {
      ADD_FAILURE() << "the about window was left open";
      guard->Close(-1);
    });
    return w.ShowModal();
  }
};

TEST_F(AboutWndTest, TheVersionLineIsTheLanguageTextFollowedDirectlyByTheVersion) {
  auto& resources = CResourceManager::GetInstance();
  for (const char* language : {"lan_en.xml", "lan_cn.xml", "lan_tw.xml"}) {
    ASSERT_TRUE(resources.LoadLanguage(QString::fromLatin1(language)));
    auto w = MakeWindow();
    const QString lead = resources.GetText(QStringLiteral("software_rev_text"));
    ASSERT_NE(lead, QStringLiteral("software_rev_text")) << language;
    EXPECT_EQ(Find(*w, "software_ver_label")->GetText(), lead + QStringLiteral("V1.0.1.2"))
        << language;
    EXPECT_FALSE(Find(*w, "text_test")->IsVisible());
    w->Close();
  }
}

TEST_F(AboutWndTest, ALanguageChangeRebuildsTheVersionLine) {
  auto w = MakeWindow();
  auto& resources = CResourceManager::GetInstance();
  ASSERT_TRUE(resources.LoadLanguage(QStringLiteral("lan_cn.xml")));
  resources.ReloadText();
  (void)w->SendMessage(MSG_LANGUAGE_CHANGED, 0, 0);
  EXPECT_EQ(Find(*w, "software_ver_label")->GetText(),
            resources.GetText(QStringLiteral("software_rev_text")) + QStringLiteral("V1.0.1.2"));
  EXPECT_TRUE(Find(*w, "software_ver_label")->GetText().startsWith(QStringLiteral("软件版本")));
  w->Close();
}

TEST_F(AboutWndTest, WaysOfClosingEndTheWindowWithZero) {
  struct Case {
    const char* what;
    std::function<void(CAboutWnd&)> act;
  };
  const Case cases[] = {
      {"closebtn", [](CAboutWnd& w) { ClickControl(Find(w, "closebtn")); }},
      {"Escape", [](CAboutWnd& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"system close", [](CAboutWnd& w) { w.close(); }},
  };
  for (const Case& c : cases) {
    auto w = MakeWindow();
    EXPECT_EQ(RunModal(*w, c.act), 0) << c.what;
    EXPECT_TRUE(w->IsClosed()) << c.what;
  }
}

TEST_F(AboutWndTest, EnterAndTheInertButtonsLeaveTheWindowOpen) {
  auto w = MakeWindow();
  const int code = RunModal(*w, [](CAboutWnd& about) {
    QTest::keyClick(&about, Qt::Key_Return);
    ClickControl(Find(about, "menubtn"));
    ClickControl(Find(about, "homepage_btn"));
    EXPECT_FALSE(about.IsClosed());
    about.Close(5);
  });
  EXPECT_EQ(code, 5);
}

TEST_F(AboutWndTest, ASystemCloseDoesNotEndTheProgramsMessageLoop) {
  auto w = MakeWindow();
  int code = -1;
  const int loopCode =
      test::RunInMessageLoop([&] { code = RunModal(*w, [](CAboutWnd& a) { a.close(); }); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(loopCode, 7) << "the program's loop ended with the about window";
}

TEST_F(AboutWndTest, MaximiseAndRestoreSwapTheirButtons) {
  auto w = MakeWindow();
  w->ShowWindow(true);
  EXPECT_TRUE(Find(*w, "maxbtn")->IsVisible());
  EXPECT_FALSE(Find(*w, "restorebtn")->IsVisible());
  ClickControl(Find(*w, "maxbtn"));
  ASSERT_TRUE(test::WaitUntil([&] { return w->isMaximized(); }));
  EXPECT_FALSE(Find(*w, "maxbtn")->IsVisible());
  EXPECT_TRUE(Find(*w, "restorebtn")->IsVisible());
  ClickControl(Find(*w, "restorebtn"));
  ASSERT_TRUE(test::WaitUntil([&] { return !w->isMaximized(); }));
  EXPECT_TRUE(Find(*w, "maxbtn")->IsVisible());
  EXPECT_FALSE(Find(*w, "restorebtn")->IsVisible());
  w->Close();
}

TEST_F(AboutWndTest, LooksFinishedAt96And144Dpi) {
  for (const int dpi : {96, 144}) {
    auto w = MakeWindow();
    w->SetDPI(dpi);
    w->ShowWindow(true);
    test::Pump(30);
    const QImage shot = w->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(800 * dpi / 96, 572 * dpi / 96));
    const QString dir = qEnvironmentVariable("ORVIK_UI_SHOTS");
    if (!dir.isEmpty()) shot.save(dir + QStringLiteral("/about_%1.png").arg(dpi));
    CControlUI* home = Find(*w, "homepage_btn");
    const QPoint inPill = home->mapTo(w.get(), QPoint(home->width() / 8, home->height() / 2));
    EXPECT_EQ(shot.pixelColor(inPill).name(), QStringLiteral("#2c6bed")) << dpi;
    CControlUI* version = Find(*w, "software_ver_label");
    const QRect band(version->mapTo(w.get(), QPoint(0, 0)), version->size());
    int lit = 0;
    for (int x = band.left(); x <= band.right(); ++x) {
      for (int y = band.top(); y <= band.bottom(); ++y) {
        if (shot.pixelColor(x, y).lightness() > 110) ++lit;
      }
    }
    EXPECT_GT(lit, 20) << "no version line drawn at " << dpi;
    w->Close();
  }
  CPaintManagerUI::SetAllDPI(96);
}

}  // namespace
}  // namespace orvik::ui
