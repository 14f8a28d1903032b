#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <memory>

#include "tests/ui/windows/windows_test_support.h"
#include "ui/app/main_wnd.h"
#include "ui/windows/about_wnd.h"

namespace orvik::ui {
namespace {

using test::ClickControl;

// The main window's about window, on the shipped skin.
class OpenAboutTest : public ::testing::Test {
 protected:
  void SetUp() override { test::UseSkin(test::SkinDir(), QStringLiteral("lan_en.xml")); }
  void TearDown() override { test::FlushDeletes(); }

  static int OpenAboutWindows() {
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* about = qobject_cast<CAboutWnd*>(w);
      if (about != nullptr && !about->IsClosed()) ++open;
    }
    return open;
  }
};

TEST_F(OpenAboutTest, AboutMenuTwiceOpensOneWindowAndItCanBeOpenedAgainAfterwards) {
  CMainWnd::Options options;
  options.startDiscovery = false;
  options.useSystemBuses = false;
  auto main = std::make_unique<CMainWnd>(options);
  ASSERT_TRUE(main->Create(nullptr, QStringLiteral("main")));
  CControlUI menuItem;
  menuItem.SetName(QStringLiteral("about_menu"));
  auto choose = [&] {
    TNotifyUI msg;
    msg.sType = QStringLiteral("click");
    msg.pSender = &menuItem;
    main->Notify(msg);
  };

  for (int round = 0; round < 2; ++round) {
    int openDuring = 0;
    bool secondReturned = false;
    QTimer::singleShot(0, [&] {
      choose();  // already open: returns at once
      secondReturned = true;
      openDuring = OpenAboutWindows();
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<CAboutWnd*>(w); about && !about->IsClosed()) {
          EXPECT_EQ(about->parentWidget(), main.get());
          ClickControl(about->GetPaintManager().FindControl(QStringLiteral("closebtn")));
        }
      }
    });
    choose();
    EXPECT_TRUE(secondReturned) << "round " << round;
    EXPECT_EQ(openDuring, 1) << "round " << round;
    EXPECT_EQ(OpenAboutWindows(), 0) << "round " << round;
    test::FlushDeletes();
  }
  // Closing the main window ends the program's loop: close it inside one, so
  // the quit cannot linger into the next test's loops.
  EXPECT_EQ(test::RunInMessageLoop([&] { main->Close(); }), 0);
}

TEST_F(OpenAboutTest, ClosingTheMainWindowClosesTheOpenAboutWindow) {
  CMainWnd::Options options;
  options.startDiscovery = false;
  options.useSystemBuses = false;
  auto main = std::make_unique<CMainWnd>(options);
  ASSERT_TRUE(main->Create(nullptr, QStringLiteral("main")));
  bool returned = false;
  int openAfter = -1;
  const int loopCode = test::RunInMessageLoop([&] {
    QTimer::singleShot(0, main.get(), [&] { main->ExitProgram(); });
    main->OpenAbout();  // returns once the exit closed the about window
    returned = true;
    openAfter = OpenAboutWindows();
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(openAfter, 0);
  EXPECT_EQ(loopCode, 0) << "the exit ends the program's loop with 0";
}

}  // namespace
}  // namespace orvik::ui
