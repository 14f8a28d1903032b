// The firmware gate over emulated keyboards of the boundary versions: below
// its model's minimum a keyboard stops the program until the user agrees to
// run the model's updater (with the keyboard's channel closed for it), a
// refusal ends the program through its shutdown, and an updater that cannot
// start is told.
#include <QTimer>

#include "keyboard_app_fixture.h"
#include "platform/launcher.h"
#include "tests/support/recording_launcher.h"
#include "tests/ui/windows/windows_test_support.h"
#include "update/firmware_gate.h"

namespace orvik::ui {
namespace {

class FirmwareGateTest : public KeyboardIntegrationTest {
 protected:
  void SetUp() override {
    KeyboardIntegrationTest::SetUp();
    SetMessageResponder([this](const MessageRequest& request) {
      questions_.push_back(request.text);
      buttons_.push_back(request.buttons);
      return answer_;
    });
  }
  bool OverlayShown() const {
    CControlUI* overlay = wnd_->GetPaintManager().FindControl(QStringLiteral("No_device_Link"));
    return overlay != nullptr && overlay->IsVisible();
  }
  // The driver of the keyboard model plugged in.
  devices::CCorvaneUSBDevice* Driver() const {
    for (devices::CCorvaneUSBDevice* driver : wnd_->Devices()->Drivers()) {
      if (driver->GetDeviceEntry().productId == product_) return driver;
    }
    return nullptr;
  }

  orvik::test::RecordingLauncher launcher_;
  orvik::test::LauncherGuard guard_{&launcher_};
  std::vector<QString> questions_;
  std::vector<int> buttons_;
  int answer_ = 1;
  uint16_t product_ = hid::KEYBOARD_PID_B1;
};

TEST_F(FirmwareGateTest, AsksOnlyBelowTheModelsMinimum) {
  struct Case {
    uint16_t product;
    uint16_t version;
    bool asks;
    const char* updater;
  };
  const Case cases[] = {
      {hid::KEYBOARD_PID_B1, 258, true, "US.exe"},
      {hid::KEYBOARD_PID_B1, 259, false, ""},
      {hid::KEYBOARD_PID_B2, 256, true, "黑色布丁.exe"},
      {hid::KEYBOARD_PID_B2, 257, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.product) + "@" + std::to_string(c.version));
    questions_.clear();
    const size_t launchesBefore = launcher_.Opened().size();
    product_ = c.product;
    Plug(c.product, c.version);
    Open();
    if (c.asks) {
      ASSERT_TRUE(
          test::WaitUntil([&] { return launcher_.Opened().size() > launchesBefore; }, 8000));
      ASSERT_EQ(questions_.size(), 1u);
      EXPECT_EQ(questions_[0], QStringLiteral("KB_Update_Text"));
      EXPECT_EQ(buttons_.back(), kMsgButtonsConfirmCancel);
      const std::filesystem::path folder = platform::UpdaterFolder();
      EXPECT_EQ(
          launcher_.Opened().back(),
          (platform::LaunchRequest{folder / c.updater, {update::kUpdaterGateArgument}, folder}));
      // The updater has the keyboard to itself; the window stays covered.
      ASSERT_NE(Driver(), nullptr);
      EXPECT_FALSE(Driver()->IsChannelOpen());
      EXPECT_TRUE(OverlayShown());
      EXPECT_FALSE(wnd_->FirmwareAccepted());
      EXPECT_FALSE(wnd_->IsClosed());
    } else {
      ASSERT_TRUE(Connected());
      QTest::qWait(100);
      EXPECT_TRUE(questions_.empty());
      EXPECT_EQ(launcher_.Opened().size(), launchesBefore);
      EXPECT_TRUE(wnd_->FirmwareAccepted());
      ASSERT_NE(Driver(), nullptr);
      EXPECT_TRUE(Driver()->IsChannelOpen());
      EXPECT_FALSE(OverlayShown());
    }
    wnd_->Close();
    wnd_.reset();
    keyboard_.reset();
  }
}

TEST_F(FirmwareGateTest, ARefusalEndsTheProgramThroughItsShutdown) {
  answer_ = 0;
  Plug(hid::KEYBOARD_PID_B1, 258);
  bool quitByGate = false;
  const int code = test::RunInMessageLoop([&] {
    Open();
    // The loop ends with the window's own close, not the test's.
    quitByGate = test::WaitUntil([&] { return wnd_->IsClosed(); }, 8000);
  });
  EXPECT_TRUE(quitByGate);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_TRUE(launcher_.Opened().empty());
  // Its threads were stopped with the drivers'.
  EXPECT_FALSE(Driver() && Driver()->IsBusy());
}

TEST_F(FirmwareGateTest, AnUpdaterThatCannotStartIsToldAndTheProgramGoesOn) {
  launcher_.openResult = platform::LaunchResult::NotFound;
  Plug(hid::KEYBOARD_PID_B1, 258);
  Open();
  ASSERT_TRUE(test::WaitUntil([&] { return questions_.size() == 2; }, 8000));
  EXPECT_EQ(questions_[0], QStringLiteral("KB_Update_Text"));
  EXPECT_TRUE(questions_[1].contains(
      QString::fromStdString((platform::UpdaterFolder() / "US.exe").string())))
      << questions_[1].toStdString();
  EXPECT_EQ(buttons_[1], kMsgButtonsConfirm);
  EXPECT_FALSE(wnd_->IsClosed());
  EXPECT_TRUE(OverlayShown());
}

}  // namespace
}  // namespace orvik::ui
