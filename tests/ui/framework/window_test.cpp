#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ui/framework/containers.h"
#include "ui/framework/window_base.h"
#include "ui_test_support.h"

namespace orvik::ui {
namespace {

using test::WaitUntil;

constexpr uint32_t kMsgAdd = kWmUser + 1;
constexpr uint32_t kMsgNever = kWmUser + 2;

class TestWindow : public WindowImplBase {
 public:
  QString GetWindowClassName() const override { return QStringLiteral("TestWnd"); }
  QString GetSkinFile() override { return skin; }
  void InitWindow() override { ++initCalls; }
  void Notify(TNotifyUI& msg) override {
    notes.push_back(msg.sType + ":" + (msg.pSender ? msg.pSender->GetName() : QString()));
    if (onNotify) onNotify(msg);
  }
  intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                               bool& handled) override {
    messages.push_back(msg);
    handlerThreads.push_back(std::this_thread::get_id());
    if (msg == kWmTimer && onTimer) onTimer(wParam);
    if (msg == kWmClose && hideOnClose) {
      hide();
      handled = true;
      return 0;
    }
    if (msg == kMsgAdd || msg == kMsgNever) {
      handled = true;
      return static_cast<intptr_t>(wParam) + lParam;
    }
    return WindowImplBase::HandleCustomMessage(msg, wParam, lParam, handled);
  }
  CControlUI* CreateControl(const QString& tag) override {
    return tag == "Clicker" ? new test::Clicker : nullptr;
  }
  void OnDestroy() override { ++destroyCalls; }
  void OnFinalMessage() override { ++finalCalls; }

  int Count(uint32_t msg) const {
    return static_cast<int>(std::count(messages.begin(), messages.end(), msg));
  }

  QString skin = QStringLiteral("XML_TEST_WINDOW");
  int initCalls = 0;
  int destroyCalls = 0;
  int finalCalls = 0;
  bool hideOnClose = false;
  QStringList notes;
  std::vector<uint32_t> messages;
  std::vector<std::thread::id> handlerThreads;
  std::function<void(TNotifyUI&)> onNotify;
  std::function<void(uintptr_t)> onTimer;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetResources();
    ASSERT_TRUE(CResourceManager::GetInstance().LoadResource("res.xml"));
  }
  void TearDown() override { CResourceManager::GetInstance().Release(); }

  std::unique_ptr<TestWindow> MakeWindow() {
    auto window = std::make_unique<TestWindow>();
    EXPECT_TRUE(window->Create(nullptr, "Test window"));
    return window;
  }
};

TEST_F(WindowTest, CreateBuildsTheLayoutAndWindowInitComesOnceWhenShown) {
  auto wnd = MakeWindow();
  EXPECT_EQ(wnd->initCalls, 1);
  EXPECT_EQ(wnd->size(), QSize(300, 200));
  EXPECT_EQ(wnd->minimumSize(), QSize(200, 100));
  EXPECT_EQ(wnd->windowTitle(), "Test window");
  EXPECT_TRUE(wnd->windowFlags() & Qt::FramelessWindowHint);
  CControlUI* root = wnd->GetPaintManager().GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->geometry(), QRect(0, 0, 300, 200));
  EXPECT_FALSE(wnd->Create(nullptr, "again"));
  EXPECT_TRUE(wnd->notes.isEmpty());

  wnd->show();
  ASSERT_TRUE(WaitUntil([&] { return wnd->notes.contains("windowinit:root"); }));
  wnd->hide();
  wnd->show();
  wnd->resize(320, 220);
  test::Pump(20);
  EXPECT_EQ(wnd->notes.count("windowinit:root"), 1);
  EXPECT_TRUE(wnd->notes.contains("windowsize:root"));
  EXPECT_EQ(root->geometry(), QRect(0, 0, 320, 220));

  test::DebugCapture debug;
  TestWindow broken;
  broken.skin = "XML/missing.xml";
  EXPECT_FALSE(broken.Create(nullptr, "broken"));
  EXPECT_TRUE(debug.Has("TestWnd: layout \"XML/missing.xml\" not built"));
}

TEST_F(WindowTest, VirtualWindowsTakeTheirNotificationsBeforeTheWindow) {
  struct PagePump : CNotifyPump {
    bool HandleNotify(TNotifyUI& msg) override {
      seen.push_back(msg.sType + ":" + msg.pSender->GetName());
      return true;
    }
    QStringList seen;
  } page;
  auto wnd = MakeWindow();
  ASSERT_TRUE(wnd->AddVirtualWnd("page", &page));
  wnd->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.get()));
  CPaintManagerUI& pm = wnd->GetPaintManager();
  QTest::mouseClick(pm.FindControl("page_button"), Qt::LeftButton);
  QTest::mouseClick(pm.FindControl("plain_button"), Qt::LeftButton);
  EXPECT_EQ(page.seen, QStringList({"click:page_button"}));
  EXPECT_TRUE(wnd->notes.contains("click:plain_button"));
  EXPECT_FALSE(wnd->notes.contains("click:page_button"));
}

TEST_F(WindowTest, AControlMayBeRemovedFromItsOwnClickHandler) {
  auto wnd = MakeWindow();
  wnd->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.get()));
  CPaintManagerUI& pm = wnd->GetPaintManager();
  wnd->onNotify = [&](TNotifyUI& msg) {
    if (msg.sType != "click") return;
    auto* parent = qobject_cast<CContainerUI*>(msg.pSender->parentWidget());
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(parent->Remove(msg.pSender));
  };
  QPointer<CControlUI> button(pm.FindControl("plain_button"));
  QTest::mouseClick(button.data(), Qt::LeftButton);
  EXPECT_EQ(pm.FindControl("plain_button"), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return button.isNull(); }));
}

TEST_F(WindowTest, SendMessageFromAWorkerRunsOnTheUiThread) {
  auto wnd = MakeWindow();
  // From the UI thread the handler runs at once.
  EXPECT_EQ(wnd->SendMessage(kMsgAdd, 1, 2), 3);

  platform::StopEvent stop;
  std::atomic<bool> done{false};
  intptr_t result = 0;
  bool delivered = false;
  std::thread worker([&] {
    result = wnd->SendMessage(kMsgAdd, 40, 2, &stop, &delivered);
    done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(delivered);
  ASSERT_EQ(wnd->Count(kMsgAdd), 2);
  for (const auto& id : wnd->handlerThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(WindowTest, SendMessageGivesUpOnStopSoAJoiningUiThreadCannotDeadlock) {
  auto wnd = MakeWindow();
  platform::StopEvent stop;
  std::atomic<bool> sending{false};
  intptr_t result = -1;
  bool delivered = true;
  std::thread worker([&] {
    sending = true;
    result = wnd->SendMessage(kMsgNever, 1, 1, &stop, &delivered);
  });
  // The UI thread handles no events here, as when it is shutting down.
  while (!sending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto start = std::chrono::steady_clock::now();
  stop.Signal();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(delivered);
  test::Pump(30);
  EXPECT_EQ(wnd->Count(kMsgNever), 0);  // given up: never handled later
}

TEST_F(WindowTest, PostedMessagesComeInOrderAndNothingReachesAClosedWindow) {
  auto wnd = MakeWindow();
  ASSERT_TRUE(wnd->PostMessage(kWmUser + 10));
  ASSERT_TRUE(wnd->PostMessage(kWmUser + 11));
  std::thread([&] { EXPECT_TRUE(wnd->PostMessage(kWmUser + 12)); }).join();
  EXPECT_EQ(wnd->Count(kWmUser + 10), 0);  // queued, not run at once
  ASSERT_TRUE(WaitUntil([&] { return wnd->Count(kWmUser + 12) == 1; }));
  std::vector<uint32_t> posted;
  for (uint32_t m : wnd->messages) {
    if (m >= kWmUser + 10 && m <= kWmUser + 12) posted.push_back(m);
  }
  EXPECT_EQ(posted, (std::vector<uint32_t>{kWmUser + 10, kWmUser + 11, kWmUser + 12}));

  ASSERT_TRUE(wnd->PostMessage(kMsgNever));  // still queued when the window closes
  wnd->Close(3);
  EXPECT_TRUE(wnd->IsClosed());
  EXPECT_FALSE(wnd->PostMessage(kMsgAdd));
  EXPECT_EQ(wnd->SendMessage(kMsgAdd, 1, 1), 0);
  bool delivered = true;
  std::thread([&] { wnd->SendMessage(kMsgAdd, 1, 1, nullptr, &delivered); }).join();
  EXPECT_FALSE(delivered);
  test::Pump(30);
  EXPECT_EQ(wnd->Count(kMsgNever), 0);
  EXPECT_EQ(wnd->Count(kMsgAdd), 0);
}

TEST_F(WindowTest, ASystemCloseNeverQuitsTheApplication) {
  struct QuitWatch : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Quit) quit = true;
      return false;
    }
    bool quit = false;
  } watch;
  qApp->installEventFilter(&watch);
  const bool quitOnLast = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(true);  // the worst case
  bool lastClosed = false;
  auto connection =
      QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { lastClosed = true; });

  // A window that hides to the tray on close.
  auto tray = MakeWindow();
  tray->hideOnClose = true;
  tray->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.get()));
  tray->close();  // what the window manager's close button does
  test::Pump(30);
  EXPECT_FALSE(tray->isVisible());
  EXPECT_FALSE(tray->IsClosed());
  EXPECT_EQ(tray->destroyCalls, 0);

  // A window with the base handling closes for good.
  auto plain = MakeWindow();
  plain->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(plain.get()));
  QCloseEvent altF4;
  QApplication::sendEvent(plain.get(), &altF4);
  EXPECT_TRUE(plain->IsClosed());
  EXPECT_FALSE(plain->isVisible());
  EXPECT_EQ(plain->destroyCalls, 1);
  ASSERT_TRUE(WaitUntil([&] { return plain->finalCalls == 1; }));
  EXPECT_TRUE(plain->Count(kWmClose) == 1);

  test::Pump(30);
  EXPECT_FALSE(watch.quit);
  EXPECT_FALSE(lastClosed);
  QObject::disconnect(connection);
  QApplication::setQuitOnLastWindowClosed(quitOnLast);
  qApp->removeEventFilter(&watch);
}

TEST_F(WindowTest, ShowModalReturnsTheCloseCode) {
  auto wnd = MakeWindow();
  wnd->onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == "click" && msg.pSender->GetName() == "title_button") wnd->Close(7);
  };
  QTimer::singleShot(20, [&] {
    QTest::mouseClick(wnd->GetPaintManager().FindControl("title_button"), Qt::LeftButton);
  });
  EXPECT_EQ(wnd->ShowModal(), 7);
  EXPECT_FALSE(wnd->isVisible());
  EXPECT_EQ(wnd->destroyCalls, 1);
  EXPECT_EQ(wnd->ShowModal(), -1);  // closed for good
}

TEST_F(WindowTest, WindowTimersFireUntilKilled) {
  auto wnd = MakeWindow();
  int fired = 0;
  wnd->onTimer = [&](uintptr_t id) {
    if (id != 5) return;
    if (++fired == 3) {
      EXPECT_TRUE(wnd->KillTimer(5));  // from its own handler
    }
  };
  ASSERT_TRUE(wnd->SetTimer(5, 2));
  ASSERT_TRUE(WaitUntil([&] { return fired == 3; }));
  test::Pump(30);
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(wnd->KillTimer(5));
}

TEST(RegisterWindowMessageTest, NamesGetStableNumbersFromC000) {
  const uint32_t a = RegisterWindowMessage("{4695579F-999A-41d4-9FAF-EFFCE93EBF15}");
  const uint32_t b = RegisterWindowMessage("{4695579F-999A-41d4-9FAF-EFFCE93EBF16}");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessage("{4695579F-999A-41D4-9FAF-EFFCE93EBF15}"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);

  std::vector<uint32_t> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back(
        [&seen, i] { seen[i] = RegisterWindowMessage("registered from threads"); });
  }
  for (auto& t : threads) t.join();
  for (uint32_t n : seen) EXPECT_EQ(n, seen[0]);
}

TEST_F(WindowTest, CaptionDragsTheWindowButNotThroughAControlThatTakesThePress) {
  if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "the window system moves it";
  auto wnd = MakeWindow();
  wnd->move(100, 100);
  wnd->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.get()));
  CPaintManagerUI& pm = wnd->GetPaintManager();
  const QPoint start = wnd->pos();

  auto press = [](QWidget* target, const QPoint& local) {
    QMouseEvent event(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  };
  auto moveTo = [&](const QPoint& global) {
    QMouseEvent event(QEvent::MouseMove, wnd->mapFromGlobal(global), global, Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(wnd.get(), &event);
  };
  auto release = [&](const QPoint& global) {
    QMouseEvent event(QEvent::MouseButtonRelease, wnd->mapFromGlobal(global), global,
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(wnd.get(), &event);
  };

  // The title text takes no presses: the press reaches the caption band.
  CControlUI* title = pm.FindControl("title_text");
  const QPoint grab = title->mapToGlobal(QPoint(20, 10));
  press(title, QPoint(20, 10));
  moveTo(grab + QPoint(30, 15));
  release(grab + QPoint(30, 15));
  EXPECT_EQ(wnd->pos(), start + QPoint(30, 15));

  // A press on the button in the caption band stays with the button.
  const QPoint before = wnd->pos();
  CControlUI* button = pm.FindControl("title_button");
  const QPoint onButton = button->mapToGlobal(QPoint(5, 5));
  press(button, QPoint(5, 5));
  moveTo(onButton + QPoint(40, 40));
  release(onButton + QPoint(40, 40));
  EXPECT_EQ(wnd->pos(), before);

  // Below the caption band nothing moves the window.
  CControlUI* tab = pm.FindControl("tab1");
  press(tab, QPoint(5, 5));
  moveTo(tab->mapToGlobal(QPoint(50, 50)));
  EXPECT_EQ(wnd->pos(), before);
}

TEST_F(WindowTest, CenterWindowOverTheOwnerOrTheScreen) {
  auto owner = MakeWindow();
  owner->setGeometry(40, 60, 300, 200);
  owner->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
  auto* child = new TestWindow;  // owned by the owner window
  ASSERT_TRUE(child->Create(owner.get(), "child"));
  child->resize(100, 50);
  child->CenterWindow();
  EXPECT_EQ(child->frameGeometry().center(), owner->frameGeometry().center());

  auto alone = MakeWindow();
  alone->CenterWindow();
  const QRect work = alone->screen()->availableGeometry();
  EXPECT_LE(std::abs(alone->frameGeometry().center().x() - work.center().x()), 1);
  EXPECT_LE(std::abs(alone->frameGeometry().center().y() - work.center().y()), 1);
}

TEST_F(WindowTest, DpiFollowsTheRuleWithTheWindowsOwnLine) {
  auto wnd = MakeWindow();
  wnd->SetDPIErrorLine("MAIN_WND DPI SET ERROR");
  test::DebugCapture debug;
  EXPECT_FALSE(wnd->SetDPI(100));
  EXPECT_EQ(debug.Lines(), QStringList({"MAIN_WND DPI SET ERROR"}));
  EXPECT_EQ(wnd->size(), QSize(300, 200));
  EXPECT_TRUE(wnd->SetDPI(144));
  EXPECT_EQ(wnd->size(), QSize(450, 300));
  EXPECT_EQ(wnd->minimumSize(), QSize(300, 150));
  test::Pump(20);
  // The title row is 30 high at 96 DPI.
  EXPECT_EQ(wnd->GetPaintManager().FindControl("title")->height(), 45);
}

}  // namespace
}  // namespace orvik::ui
