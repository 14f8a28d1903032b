#include "ui/app/main_wnd.h"

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <mutex>
#include <vector>

#include "hid/device_ids.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"
#include "tests/ui/framework/ui_test_support.h"
#include "platform/app_messages.h"
#include "ui/framework/paint_manager.h"
#include "ui/framework/resource_manager.h"

namespace orvik::ui {
namespace {

using Message = std::pair<uint32_t, size_t>;

// The main window on the shipped skin, with discovery on a virtual bus and
// no session or system bus.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::SetResourcePath(QStringLiteral(ORVIK_SKIN_DIR));
    ASSERT_TRUE(CResourceManager::GetInstance().LoadResource(QStringLiteral("res.xml")));
  }

  std::unique_ptr<CMainWnd> MakeWindow(bool discovery = true) {
    CMainWnd::Options options;
    options.hid = &bus;
    options.startDiscovery = discovery;
    options.useSystemBuses = false;
    auto wnd = std::make_unique<CMainWnd>(options);
    wnd->SetDeviceMessageObserver([this](uint32_t m, size_t s) { seen.emplace_back(m, s); });
    EXPECT_TRUE(wnd->Create(nullptr, QStringLiteral("test")));
    return wnd;
  }

  sim::VirtualHidBus bus;
  std::vector<Message> seen;
};

TEST_F(MainWindowTest, HiddenUntilTheFirstPassThenShownWithTheOverlay) {
  auto wnd = MakeWindow();
  wnd->ShowWindow(true);
  ASSERT_TRUE(test::WaitUntil([&] { return wnd->IsInitialised(); }));
  ASSERT_TRUE(test::WaitUntil([&] { return wnd->FirstPassDone(); }));
  EXPECT_TRUE(wnd->isVisible());
  CControlUI* overlay = wnd->GetPaintManager().FindControl("No_device_Link");
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(overlay->IsVisible());
  wnd->Close();
}

TEST_F(MainWindowTest, BothCollectionsOfAKeyboardArriveAndLeave) {
  sim::EmulatedKeyboard keyboard(bus, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B1, 0x0104);
  keyboard.Plug();
  auto wnd = MakeWindow();
  wnd->ShowWindow(true);
  ASSERT_TRUE(test::WaitUntil([&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen, (std::vector<Message>{{MSG_DEVICE_ARRIVAL, 3}, {MSG_DEVICE_ARRIVAL, 2}}));
  keyboard.Unplug();
  ASSERT_TRUE(test::WaitUntil([&] { return seen.size() >= 4; }));
  EXPECT_EQ(seen[2], (Message{MSG_DEVICE_REMOVAL, 2}));
  EXPECT_EQ(seen[3], (Message{MSG_DEVICE_REMOVAL, 3}));
  // Closing stops the discovery thread at once.
  auto start = std::chrono::steady_clock::now();
  wnd->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(MainWindowTest, LightControlToggleAndCloseButton) {
  auto wnd = MakeWindow(false);
  wnd->ShowWindow(true);
  ASSERT_TRUE(test::WaitUntil([&] { return wnd->IsInitialised(); }));
  CControlUI* toggle = wnd->GetPaintManager().FindControl("control_light_status");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(wnd->LightControlState(), 1);
  struct Step {
    int state;
    const char* textId;
  };
  for (Step step : {Step{0, "不控制灯光"}, Step{1, "控制灯光"}}) {
    wnd->GetPaintManager().SendNotify(toggle, QStringLiteral("click"));
    EXPECT_EQ(wnd->LightControlState(), step.state);
    EXPECT_EQ(toggle->GetTextId(), QString::fromUtf8(step.textId));
  }

  wnd->ShowWindow(true);
  wnd->GetPaintManager().SendNotify(wnd->GetPaintManager().FindControl("closebtn"),
                                    QStringLiteral("click"));
  EXPECT_FALSE(wnd->isVisible());
  EXPECT_FALSE(wnd->IsClosed());  // hidden to the tray, still running
  wnd->Close();
}

TEST(MainWindowDpi, WorkAreaRule) {
  struct Case {
    QSize area;
    int dpi;
  };
  for (Case c : {Case{{1500, 960}, 96}, Case{{1501, 961}, 144}, Case{{1501, 960}, 96},
                 Case{{1920, 1040}, 144}, Case{{1366, 728}, 96}}) {
    EXPECT_EQ(CMainWnd::DpiForWorkArea(c.area), c.dpi) << c.area.width() << "x" << c.area.height();
  }
}

}  // namespace
}  // namespace orvik::ui
