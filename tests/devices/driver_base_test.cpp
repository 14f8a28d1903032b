// What the driver base does for every kind, over a kind that has only a
// profile and lighting (no keys, no macros): its profile files and names,
// and a key save that sends nothing to a device without keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/corvane_usb_device.h"
#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "platform/data_folder.h"
#include "platform/product.h"
#include "settings/json_file.h"
#include "settings/profile_data.h"
#include "settings/profile_list.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"
#include "tests/devices/driver_test_support.h"
#include "tests/hid/keyboard_fixture.h"

namespace orvik::devices {
namespace {

// A kind with a profile and lighting only, whose macro names come from its
// own list file.
class ProfileOnlyDriver : public CCorvaneUSBDevice {
 public:
  explicit ProfileOnlyDriver(platform::HidPlatform* platform)
      : CCorvaneUSBDevice(hid::DeviceKind::MousePad, platform,
                          DriverParts{.macroNameList = "velto_macro.config"}) {}
  ~ProfileOnlyDriver() override { Shutdown(); }

 protected:
  settings::CBasicProfiledata* ProfileData() override { return &profile_; }
  const settings::CBasicProfiledata* ProfileData() const override { return &profile_; }

 private:
  settings::CBasicProfiledata profile_;
};

Json::Value MacroList(const std::vector<std::string>& names) {
  Json::Value root(Json::objectValue);
  for (const std::string& name : names) {
    Json::Value entry(Json::objectValue);
    entry["MacroName"] = name;
    entry["Guid"] = name;
    root["MacroInfo"].append(entry);
  }
  return root;
}

class DriverBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::setenv("XDG_DATA_HOME", data_.path().c_str(), 1), 0);
    platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);
    // The device on the other end of the channel takes any command; a kind
    // without keys and macros must not send it any.
    keyboard_ = std::make_unique<sim::EmulatedKeyboard>(bus_, hid::KEYBOARD_VID_B,
                                                        hid::KEYBOARD_PID_B3, 0x0104);
    keyboard_->Plug();
    driver_ = std::make_unique<ProfileOnlyDriver>(&bus_);
    driver_->SetDeviceFolder("MousePad");
    driver_->SetConfigName("velto_light");
    driver_->SetHost(&host_);
    ASSERT_TRUE(driver_->Comm().Open(
        hid::testing::CollectionPath(bus_, hid::KEYBOARD_COMMAND_COLLECTION), false));
    const settings::SelectedProfile listed =
        settings::EnsureProfileList(driver_->GetDataFolder(), driver_->GetDefaultProfilePath());
    driver_->SetProfile(listed.id, listed.name);
  }
  void TearDown() override {
    driver_.reset();
    keyboard_.reset();
    platform::SetDefaultDataFolder({});
  }
  std::filesystem::path Folder() const {
    return data_.path() / platform::kProductTitle / "MousePad";
  }

  testing::ScratchFolder data_;
  sim::VirtualHidBus bus_;
  testing::RecordingHost host_;
  std::unique_ptr<sim::EmulatedKeyboard> keyboard_;
  std::unique_ptr<ProfileOnlyDriver> driver_;
};

TEST_F(DriverBase, TheProfileAndTheNamesOfAKindWithoutKeys) {
  ASSERT_TRUE(settings::WriteJsonFile(Folder() / "velto_macro.config", MacroList({"x", "y"})));
  ASSERT_TRUE(settings::WriteJsonFile(Folder() / "macro.config", MacroList({"other"})));
  driver_->SetDeviceIndex(2);
  driver_->SetProfilePaths();
  driver_->LoadNameLists();
  EXPECT_EQ(driver_->GetMacroNames(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(driver_->GetProfileName(), driver_->GetProfileDisplayName());

  // The lighting record goes into the profile, and the profile to its file.
  settings::LightInfoRecord record = driver_->GetLightInfoRecord();
  record.red = 0x12;
  record.selectItem = 3;
  driver_->SetLightInfo(record);
  driver_->SaveProfile();
  EXPECT_TRUE(driver_->TakeFileProblems().empty());
  settings::CBasicProfiledata reread;
  reread.SetDefaultPath(driver_->GetDefaultProfilePath());
  reread.Load(Folder() / (driver_->GetProfileFileName() + ".Json"));
  EXPECT_EQ(reread.GetLightInfo().red, 0x12);
  EXPECT_EQ(reread.GetLightInfo().selectItem, 3);
}

TEST_F(DriverBase, AKindWithoutKeysOrMacrosSendsNeither) {
  ASSERT_TRUE(settings::WriteJsonFile(Folder() / "macro.config", MacroList({"a"})));
  const int before = keyboard_->CommandReportsSeen();
  int macros = -1;
  EXPECT_EQ(driver_->SendMacros(&macros), hid::COMM_OK);
  EXPECT_EQ(macros, 0);
  EXPECT_EQ(driver_->SendProfileKeyTable(0), hid::COMM_OK);

  // A key save asked of it changes nothing and fails nothing.
  driver_->RequestSaveKeys();
  ASSERT_TRUE(driver_->WaitIdle(10000));
  EXPECT_EQ(keyboard_->CommandReportsSeen(), before);
  EXPECT_FALSE(host_.HasEvent(DeviceEvent::SendFailed));
  EXPECT_FALSE(host_.HasEvent(DeviceEvent::MacrosWritten));
}

}  // namespace
}  // namespace orvik::devices
