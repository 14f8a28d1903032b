// The keyboard driver on its own threads: requests run on its worker and are
// told back through the host, key events and settings changes arrive on the
// notification thread, and a keyboard that answers nothing never holds the
// caller or the shutdown. Runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "devices/corvane_keyboard_device.h"
#include "devices/keyboard_key_table.h"
#include "hid/device_ids.h"
#include "hid/supported_devices.h"
#include "platform/app_messages.h"
#include "platform/data_folder.h"
#include "sim/command_faults.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"
#include "tests/devices/driver_test_support.h"
#include "tests/hid/keyboard_fixture.h"

namespace orvik::devices {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sim::CommandFault;

class KeyboardDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::setenv("XDG_DATA_HOME", data_.path().c_str(), 1), 0);
    platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);
    keyboard_ = std::make_unique<sim::EmulatedKeyboard>(bus_, hid::KEYBOARD_VID_B,
                                                        hid::KEYBOARD_PID_B3, 0x0104);
    keyboard_->Plug();
    driver_ = std::make_unique<CCorvaneKeyboardDevice>(&bus_);
    driver_->SetKeyCount(kKeyboardKeyCount);
    driver_->SetLedCount(kKeyboardKeyCount);
    driver_->SetDeviceFolder("keyboard");
    driver_->SetConfigName("velto_light");
    driver_->SetDeviceEntry(hid::SupportedDeviceTable()[6]);  // model B3, command collection
    driver_->SetHost(&host_);
    ASSERT_TRUE(driver_->Comm().Open(
        hid::testing::CollectionPath(bus_, hid::KEYBOARD_COMMAND_COLLECTION), false));
    ASSERT_TRUE(driver_->AttachNotify(
        hid::testing::CollectionPath(bus_, hid::KEYBOARD_NOTIFY_COLLECTION)));
  }
  void TearDown() override {
    driver_.reset();
    keyboard_.reset();
    platform::SetDefaultDataFolder({});
  }

  void Connect() {
    driver_->RequestSelectProfile();
    driver_->RequestConnect();
    ASSERT_TRUE(driver_->WaitIdle(10000));
    ASSERT_FALSE(driver_->GetKeyToPosition().empty());
  }

  testing::ScratchFolder data_;
  sim::VirtualHidBus bus_;
  testing::RecordingHost host_;
  std::unique_ptr<sim::EmulatedKeyboard> keyboard_;
  std::unique_ptr<CCorvaneKeyboardDevice> driver_;
};

TEST_F(KeyboardDriver, RequestsRunOnTheWorkerAndAreToldWhenDone) {
  Connect();
  EXPECT_EQ(bus_.TransfersBy(std::this_thread::get_id()), 0);
  EXPECT_GT(keyboard_->CommandReportsSeen(), 0);

  // Busy first, idle last, the connection and the layout of model B3 in
  // between; the main window hears of the firmware and the profile.
  const auto events = host_.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().event, DeviceEvent::Busy);
  EXPECT_EQ(events.back().event, DeviceEvent::Idle);
  EXPECT_TRUE(host_.HasEvent(DeviceEvent::Connected));
  EXPECT_EQ(driver_->GetLayout(), 1);
  EXPECT_TRUE(driver_->IsLightingThreadRunning());
  bool firmware = false;
  bool profileRead = false;
  for (const auto& m : host_.Messages()) {
    if (m.message == MSG_FIRMWARE_VERSION) {
      firmware = m.wParam == hid::KEYBOARD_PID_B3 && m.lParam == 0x0104;
    }
    profileRead = profileRead || m.message == MSG_PROFILE_READ;
  }
  EXPECT_TRUE(firmware);
  EXPECT_TRUE(profileRead);
  // The view the page reads is whole: every key, the profile's name.
  const KeyboardView view = driver_->View();
  EXPECT_EQ(view.keys.size(), static_cast<size_t>(kKeyboardKeyCount));
  EXPECT_FALSE(view.profileName.empty());
}

TEST_F(KeyboardDriver, SettingsAskedForAreSentInOrderAndKeptInTheProfile) {
  Connect();
  settings::KeyboardSystemRecord record = driver_->GetSystemRecord();
  record.pollingRate = 2;
  record.winFlag = 1;
  driver_->RequestSystemSettings(record, true, 1920, 1080);
  driver_->RequestProfileWrite(1920, 1080);
  ASSERT_TRUE(driver_->WaitIdle(10000));
  EXPECT_EQ(bus_.TransfersBy(std::this_thread::get_id()), 0);
  EXPECT_EQ(driver_->GetSystemRecord().pollingRate, 2);
  EXPECT_EQ(driver_->Profile().GetSystemRecord().pollingRate, 2);
  // The keyboard holds the settings of the profile written last.
  const SettingsBlock block =
      BuildSettingsBlock(0, driver_->Profile().GetLightInfo(), driver_->Profile().GetSystemRecord());
  const std::vector<uint8_t> params = keyboard_->ParamMemory();
  for (size_t i = 0; i < kSettingsStride; ++i) EXPECT_EQ(params[i], block[i]) << "byte " << i;
  EXPECT_TRUE(host_.HasEvent(DeviceEvent::MacrosWritten));
}

TEST_F(KeyboardDriver, KeyEventsAndChangesOnTheKeyboardReachTheDriver) {
  Connect();
  constexpr int kKey = 64;
  keyboard_->PressKey(static_cast<uint8_t>(sim::EmulatedKeyboard::PositionOfKey(kKey)));
  const Clock::time_point deadline = Clock::now() + 5s;
  while (driver_->LastKeyEventKey() != kKey && Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(driver_->LastKeyEventKey(), kKey);

  // The user changed a setting on the keyboard: the bar item's timer is
  // asked for, which asks the worker to read the settings back.
  keyboard_->SendNotification(0x0401);
  ASSERT_TRUE(host_.WaitForTimer(TIMER_SYNC, 5s));
  EXPECT_EQ(host_.Timers().front().elapseMs, 100u);
  keyboard_->ChangeSettingOnDevice(0, 1, 4);
  driver_->RequestSync();
  ASSERT_TRUE(driver_->WaitIdle(10000));
  EXPECT_EQ(driver_->GetSettings()[1], 4);
  EXPECT_EQ(bus_.TransfersBy(std::this_thread::get_id()), 0);
}

TEST_F(KeyboardDriver, AKeyboardThatAnswersNothingHoldsNeitherTheCallerNorTheShutdown) {
  keyboard_->AddFault({CommandFault::Kind::Silent, CommandFault::kAnyCommand, 1, 0, {}});
  const Clock::time_point asked = Clock::now();
  driver_->RequestSelectProfile();
  driver_->RequestConnect();
  driver_->RequestProfileWrite(1920, 1080);
  EXPECT_LT(Clock::now() - asked, 50ms);
  EXPECT_TRUE(driver_->IsBusy());
  EXPECT_FALSE(driver_->WaitIdle(300));
  EXPECT_TRUE(host_.WaitForEvent(DeviceEvent::Busy, 1s));

  // The exchange waiting for its reply is cut short and what was still
  // asked is dropped.
  const Clock::time_point stopping = Clock::now();
  driver_->Shutdown();
  EXPECT_LT(Clock::now() - stopping, 500ms);
  EXPECT_FALSE(driver_->IsLightingThreadRunning());
  EXPECT_FALSE(driver_->Post([] {}));
  // Nothing was taken for tables that never came.
  EXPECT_TRUE(driver_->GetKeyToPosition().empty());
}

}  // namespace
}  // namespace orvik::devices
