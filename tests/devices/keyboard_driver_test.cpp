// The keyboard driver on its own threads: requests run on its worker and are
// told back through the host, key events and settings changes arrive on the
// notification thread, and a keyboard that answers nothing never holds the
// caller or the shutdown. Runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/corvane_keyboard_device.h"
#include "devices/keyboard_key_table.h"
#include "devices/macro_image.h"
#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "hid/supported_devices.h"
#include "platform/app_messages.h"
#include "settings/keyboard_profile_data.h"
#include "settings/profile_list.h"
#include "platform/data_folder.h"
#include "platform/debug_log.h"
#include "platform/product.h"
#include "settings/json_file.h"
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

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The key list a profile file holds.
std::vector<settings::KeyRecord> SavedKeys(const std::filesystem::path& path) {
  settings::CKeyboardProfiledata profile;
  (void)profile.Load(path);
  return profile.GetKeyList();
}

// The key block a keyboard of the emulator's matrix holds from the factory
// (from the keyboard's own table, not the program's).
std::vector<uint8_t> FactoryKeyBlock() {
  std::vector<uint8_t> block(sim::EmulatedKeyboard::kKeyBlockSize, 0);
  const auto& table = sim::EmulatedKeyboard::FactoryKeyTable();
  for (int k = 0; k < kKeyboardKeyCount; ++k) {
    const auto& a = table[static_cast<size_t>(k)];
    const size_t at = static_cast<size_t>(sim::EmulatedKeyboard::PositionOfKey(k)) * 3;
    std::copy(a.begin(), a.end(), block.begin() + static_cast<long>(at));
  }
  return block;
}

class KeyboardDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::setenv("XDG_DATA_HOME", data_.path().c_str(), 1), 0);
    platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);
    keyboard_ = std::make_unique<sim::EmulatedKeyboard>(bus_, hid::KEYBOARD_VID_B,
                                                        hid::KEYBOARD_PID_B3, 0x0104);
    keyboard_->Plug();
    StartDriver();
  }
  // A driver as the program makes it at start-up, its channels open.
  void StartDriver() {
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

  // The profile of the device's list, as the page gives it to the driver.
  void UseListedProfile() {
    const settings::SelectedProfile listed =
        settings::EnsureProfileList(driver_->GetDataFolder(), driver_->GetDefaultProfilePath());
    driver_->SetProfile(listed.id, listed.name);
  }

  void Connect() {
    UseListedProfile();
    driver_->RequestConnect();
    ASSERT_TRUE(driver_->WaitIdle(10000));
    ASSERT_FALSE(driver_->GetKeyToPosition().empty());
  }

  // The keyboard pulled out and plugged back in, as the window handles it:
  // the channel closed, opened again and the first contact made.
  void Replug() {
    driver_->Comm().Close();
    keyboard_->Unplug();
    keyboard_->Plug();
    ASSERT_TRUE(driver_->Comm().Open(
        hid::testing::CollectionPath(bus_, hid::KEYBOARD_COMMAND_COLLECTION), false));
    driver_->RequestConnect();
    ASSERT_TRUE(driver_->WaitIdle(10000));
  }

  std::filesystem::path Folder() const {
    return data_.path() / platform::kProductTitle / "keyboard";
  }

  // A macro list of one macro of `events` events.
  void WriteMacro(int events) {
    std::filesystem::create_directories(Folder());
    Json::Value macro(Json::objectValue);
    for (int i = 0; i < events; ++i) {
      Json::Value e(Json::objectValue);
      e["Type"] = 10;
      e["Button"] = 4;
      e["Action"] = i % 2 == 0 ? "down" : "up";
      e["Delay"] = "20";
      macro["Events"].append(e);
    }
    Json::Value config(Json::objectValue);
    config["MacroInfo"][0]["MacroName"] = "m";
    config["MacroInfo"][0]["Guid"] = "macro0";
    ASSERT_TRUE(settings::WriteJsonFile(Folder() / "macro0.mac", macro));
    ASSERT_TRUE(settings::WriteJsonFile(Folder() / "macro.config", config));
  }

  // Key `key` given an assignment in the key assignment panel.
  void Assign(int key, settings::KeyAssignmentEntry current) {
    settings::KeyRecord r = driver_->GetKeyList()[static_cast<size_t>(key)];
    current.code = static_cast<uint16_t>(key);
    r.current = current;
    driver_->RequestKeyRecord(key, r);
    ASSERT_TRUE(driver_->WaitIdle(5000));
  }

  // What the keyboard holds at key index `key`'s position in its matrix.
  std::vector<uint8_t> HeldAt(int key) const {
    const std::vector<uint8_t> block = keyboard_->KeyBlock();
    const auto at = static_cast<long>(sim::EmulatedKeyboard::PositionOfKey(key)) * 3;
    return {block.begin() + at, block.begin() + at + 3};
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

TEST_F(KeyboardDriver, BackgroundWorkDoesNotMakeThePageBusy) {
  Connect();
  auto count = [&](DeviceEvent kind) {
    int n = 0;
    for (const auto& e : host_.Events()) n += e.event == kind ? 1 : 0;
    return n;
  };
  const int busy = count(DeviceEvent::Busy);
  const int idle = count(DeviceEvent::Idle);

  // Live frames and the live-lighting start run behind the user's back:
  // the busy line must not flicker with each of them.
  driver_->SetLiveLighting(1);
  for (int i = 0; i < 5; ++i) driver_->RequestStreamFrame();
  ASSERT_TRUE(driver_->WaitIdle(5000));
  EXPECT_EQ(count(DeviceEvent::Busy), busy);
  EXPECT_EQ(count(DeviceEvent::Idle), idle);

  // What the user asked for is announced once, however much background
  // work is queued with it.
  driver_->RequestStreamFrame();
  driver_->RequestSync();
  driver_->RequestStreamFrame();
  ASSERT_TRUE(driver_->WaitIdle(5000));
  // Idle is told just after the worker lets go of its queue.
  const Clock::time_point deadline = Clock::now() + 2s;
  while (count(DeviceEvent::Idle) == idle && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(count(DeviceEvent::Busy), busy + 1);
  EXPECT_EQ(count(DeviceEvent::Idle), idle + 1);
  EXPECT_EQ(host_.Events().back().event, DeviceEvent::Idle);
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

// The profile panel's writes of the profile file run on the worker after
// what was asked before: a lighting change waiting behind a late reply is
// saved first, then the reset and the new name, and the driver takes them.
// A reset that cannot be written is told and leaves the file and the
// driver's profile as they were.
TEST_F(KeyboardDriver, TheProfilePanelsWritesComeAfterTheSavesAskedBefore) {
  Connect();
  const std::string id = driver_->GetProfileFileName();
  const std::filesystem::path path = Folder() / (id + ".Json");
  const Json::Value defaults = settings::ReadJsonFile(driver_->GetDefaultProfilePath());
  settings::LightInfoRecord record = driver_->GetLightInfoRecord();
  record.selectItem = record.selectItem == 6 ? 7 : 6;

  keyboard_->LateReplyTo(1, 400ms);
  driver_->RequestSync();
  driver_->RequestLightInfo(record, 1920, 1080);
  driver_->RequestResetProfile(id, "mine", 1920, 1080);
  driver_->RequestRenameProfile(id, "renamed");
  ASSERT_TRUE(driver_->WaitIdle(10000));
  EXPECT_EQ(bus_.TransfersBy(std::this_thread::get_id()), 0);
  const Json::Value file = settings::ReadJsonFile(path);
  EXPECT_EQ(file["Device"], defaults["Device"]);
  EXPECT_EQ(file["profilename"].asString(), "renamed");
  EXPECT_EQ(file["profileUUID"].asString(), id);
  EXPECT_EQ(driver_->GetProfileDisplayName(), "renamed");
  EXPECT_EQ(driver_->GetLightInfoRecord().selectItem,
            defaults["Device"][0]["LightInfo"]["SelectItem"].asInt());
  std::vector<settings::ProfileOutcome> outcomes = driver_->TakeProfileOutcomes();
  ASSERT_EQ(outcomes.size(), 2u);
  for (const settings::ProfileOutcome& outcome : outcomes) {
    EXPECT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome.problem.has_value());
  }
  EXPECT_TRUE(host_.HasEvent(DeviceEvent::ProfileWritten));

  driver_->RequestLightInfo(record, 1920, 1080);
  ASSERT_TRUE(driver_->WaitIdle(10000));
  const std::string before = ReadAll(path);
  platform::SetWriteFaultHookForTesting([](platform::WriteStage, size_t) { return ENOSPC; });
  driver_->RequestResetProfile(id, "renamed", 1920, 1080);
  ASSERT_TRUE(driver_->WaitIdle(10000));
  platform::SetWriteFaultHookForTesting({});
  outcomes = driver_->TakeProfileOutcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].code, settings::ProfileOutcome::Code::CannotSave);
  ASSERT_TRUE(outcomes[0].problem.has_value());
  EXPECT_EQ(outcomes[0].problem->path, path);
  EXPECT_EQ(outcomes[0].problem->error, ENOSPC);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(driver_->GetLightInfoRecord().selectItem, record.selectItem);
}

// A write the keyboard does not take stops its request there: nothing after
// it is sent, the keyboard is not left inside a configuration sequence, the
// profile file stays as it was (or holds what the user chose), and the
// failure is told with the channel's result.
enum class Asked { ProfileWrite, RestoreDefaults, SystemSettings, SaveKeys, SelectEffect, CustomGroup };
struct FailedWrite {
  const char* name;
  Asked asked;
  CommandFault fault;        // put on both tries of the failing write
  int told;                  // the result SendFailed carries
  std::vector<uint8_t> notSent;  // commands that must not follow
};

class KeyboardDriverFailedWrite : public KeyboardDriver,
                                  public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(KeyboardDriverFailedWrite, StopsTheRequestAndTellsIt) {
  const FailedWrite c = GetParam();
  // One macro, so that a profile write sends one.
  const std::filesystem::path folder = data_.path() / platform::kProductTitle / "keyboard";
  std::filesystem::create_directories(folder);
  Json::Value macro(Json::objectValue);
  for (const char* action : {"down", "up"}) {
    Json::Value e(Json::objectValue);
    e["Type"] = 10;
    e["Button"] = 4;
    e["Action"] = action;
    e["Delay"] = "20";
    macro["Events"].append(e);
  }
  Json::Value config(Json::objectValue);
  config["MacroInfo"][0]["MacroName"] = "m";
  config["MacroInfo"][0]["Guid"] = "macro0";
  ASSERT_TRUE(settings::WriteJsonFile(folder / "macro0.mac", macro));
  ASSERT_TRUE(settings::WriteJsonFile(folder / "macro.config", config));
  Connect();
  ASSERT_TRUE(host_.WaitForEvent(DeviceEvent::Idle, 5s));
  driver_->Comm().SetTimeouts(100, 500);  // a lost reply costs two short waits
  const std::filesystem::path profile = driver_->Profile().GetProfilePath();
  const std::string before = ReadAll(profile);
  if (c.asked == Asked::SaveKeys) {
    // The user applied Esc -> F1 in the key assignment panel.
    settings::KeyRecord esc = driver_->GetKeyList()[0];
    esc.current = {0, 0x20, 0x00, 0x3A, 0};
    driver_->RequestKeyRecord(0, esc);
    ASSERT_TRUE(driver_->WaitIdle(5000));
  }
  if (c.asked == Asked::CustomGroup) {
    // The custom colours are sent in the custom mode only.
    settings::LightInfoRecord custom = driver_->GetLightInfoRecord();
    custom.selectItem = 20;
    driver_->RequestLightInfo(custom, 1920, 1080);
    ASSERT_TRUE(driver_->WaitIdle(5000));
  }
  const size_t eventsBefore = host_.Events().size();
  bus_.SetWireLogEnabled(true);
  bus_.ClearWireLog();
  for (int nth : {1, 2}) {
    CommandFault fault = c.fault;
    fault.nth = nth;
    keyboard_->AddFault(fault);
  }
  settings::KeyboardSystemRecord chosen = driver_->GetSystemRecord();
  chosen.pollingRate = 3;
  switch (c.asked) {
    case Asked::ProfileWrite:
      driver_->RequestProfileWrite(1920, 1080);
      break;
    case Asked::RestoreDefaults:
      driver_->RequestRestoreDefaults(1920, 1080);
      break;
    case Asked::SystemSettings:
      driver_->RequestSystemSettings(chosen, true, 1920, 1080);
      break;
    case Asked::SaveKeys:
      driver_->RequestSaveKeys();
      break;
    case Asked::SelectEffect:
      driver_->RequestSelectEffect(3, 1920, 1080);
      break;
    case Asked::CustomGroup:
      driver_->RequestCustomGroup(2);
      break;
  }
  ASSERT_TRUE(driver_->WaitIdle(10000));

  std::vector<int> told;
  bool macrosWritten = false;
  const auto events = host_.Events();
  for (size_t i = eventsBefore; i < events.size(); ++i) {
    if (events[i].event == DeviceEvent::SendFailed) told.push_back(events[i].value);
    macrosWritten = macrosWritten || events[i].event == DeviceEvent::MacrosWritten;
  }
  EXPECT_EQ(told, std::vector<int>{c.told});
  EXPECT_FALSE(macrosWritten);
  EXPECT_FALSE(keyboard_->InConfig());
  for (const sim::WireRecord& r : bus_.WireLog()) {
    if (r.direction != sim::WireRecord::Direction::Out || r.bytes.size() < 4) continue;
    for (uint8_t command : c.notSent) EXPECT_NE(r.bytes[3], command);
  }
  switch (c.asked) {
    case Asked::ProfileWrite:
      EXPECT_EQ(ReadAll(profile), before);
      break;
    case Asked::RestoreDefaults:
    case Asked::CustomGroup:
      break;  // the user's choice: the profile holds it
    case Asked::SystemSettings:
      EXPECT_EQ(driver_->Profile().GetSystemRecord().pollingRate, 3);
      break;
    case Asked::SaveKeys:
      // The user's assignment is kept in the profile, in memory and on
      // disk, whatever the keyboard answered; it is sent again.
      EXPECT_EQ(driver_->GetKeyList()[0].current, (settings::KeyAssignmentEntry{0, 0x20, 0, 0x3A, 0}));
      EXPECT_EQ(SavedKeys(profile)[0].current.p2, 0x3A);
      break;
    case Asked::SelectEffect:
      // Not written as if the keyboard had taken it.
      EXPECT_EQ(ReadAll(profile), before);
      break;
  }
}

std::string FailedWriteName(const ::testing::TestParamInfo<FailedWrite>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    EveryRequest, KeyboardDriverFailedWrite,
    ::testing::Values(
        FailedWrite{"ProfileSettingsRefused", Asked::ProfileWrite,
                    {CommandFault::Kind::StatusError, hid::CMD_WRITE_PARAMS, 1, 0xFF, {}},
                    hid::COMM_STATUS_FF,
                    {hid::CMD_WRITE_MACROS, hid::CMD_WRITE_KEYMAP}},
        FailedWrite{"ProfileMacrosLost", Asked::ProfileWrite,
                    {CommandFault::Kind::DropReply, hid::CMD_WRITE_MACROS, 1, 0, {}},
                    hid::COMM_NO_REPLY,
                    {hid::CMD_WRITE_KEYMAP}},
        FailedWrite{"DefaultsKeyTableRefused", Asked::RestoreDefaults,
                    {CommandFault::Kind::StatusError, hid::CMD_WRITE_KEYMAP, 1, 0xFE, {}},
                    hid::COMM_STATUS_FE,
                    {hid::CMD_WRITE_PARAMS}},
        FailedWrite{"SystemSettingsLost", Asked::SystemSettings,
                    {CommandFault::Kind::DropReply, hid::CMD_WRITE_PARAMS, 1, 0, {}},
                    hid::COMM_NO_REPLY,
                    {}},
        FailedWrite{"SavedKeysMacrosLost", Asked::SaveKeys,
                    {CommandFault::Kind::DropReply, hid::CMD_WRITE_MACROS, 1, 0, {}},
                    hid::COMM_NO_REPLY,
                    {hid::CMD_WRITE_KEYMAP}},
        FailedWrite{"SavedKeysKeyTableRefused", Asked::SaveKeys,
                    {CommandFault::Kind::StatusError, hid::CMD_WRITE_KEYMAP, 1, 0xFF, {}},
                    hid::COMM_STATUS_FF,
                    {}},
        FailedWrite{"GameEffectLost", Asked::SelectEffect,
                    {CommandFault::Kind::DropReply, hid::CMD_WRITE_PARAMS, 1, 0, {}},
                    hid::COMM_NO_REPLY,
                    {}},
        FailedWrite{"CustomGroupRefused", Asked::CustomGroup,
                    {CommandFault::Kind::StatusError, hid::CMD_WRITE_CUSTOM_LIGHT, 1, 0xFF, {}},
                    hid::COMM_STATUS_FF,
                    {}}),
    FailedWriteName);

// Without the keyboard's tables no key block is built: the profile write
// says so instead of reporting success.
// A keyboard pulled out in the middle of a save and plugged back in: the
// save is not told as failed (the device went away) and nothing of it is
// sent to the keyboard on its new connection, whose own first contact
// writes the profile.
TEST_F(KeyboardDriver, ASaveCutByARemovalIsNotToldNorFinishedOnTheNextConnection) {
  Connect();
  ASSERT_TRUE(host_.WaitForEvent(DeviceEvent::Idle, 5s));
  driver_->Comm().SetTimeouts(200, 500);
  const size_t eventsBefore = host_.Events().size();
  // The keyboard leaves at the third report of the save.
  keyboard_->AddFault({CommandFault::Kind::Unplug, CommandFault::kAnyCommand, 3});
  driver_->RequestSaveKeys();
  for (int i = 0; i < 500 && keyboard_->IsPlugged(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_FALSE(keyboard_->IsPlugged());
  // What the window does on removal and on the arrival that follows.
  driver_->Comm().Close();
  keyboard_->Plug();
  bus_.SetWireLogEnabled(true);
  bus_.ClearWireLog();
  ASSERT_TRUE(driver_->Comm().Open(
      hid::testing::CollectionPath(bus_, hid::KEYBOARD_COMMAND_COLLECTION), false));
  ASSERT_TRUE(driver_->WaitIdle(10000));

  const auto events = host_.Events();
  for (size_t i = eventsBefore; i < events.size(); ++i) {
    EXPECT_NE(events[i].event, DeviceEvent::SendFailed) << "told " << events[i].value;
  }
  for (const sim::WireRecord& r : bus_.WireLog()) {
    EXPECT_FALSE(r.direction == sim::WireRecord::Direction::Out && r.bytes.size() > 3 &&
                 r.bytes[0] == hid::kCommandReportId)
        << "command " << int(r.bytes.size() > 3 ? r.bytes[3] : 0) << " sent on the new connection";
  }
  EXPECT_FALSE(keyboard_->InConfig());
}

TEST_F(KeyboardDriver, AKeyTableThatCannotBeBuiltIsToldAsRefused) {
  driver_->Comm().SetTimeouts(100, 500);
  for (int nth : {1, 2}) {
    keyboard_->AddFault({CommandFault::Kind::DropReply, hid::CMD_GET_DEVICE_INFO, nth, 0, {}});
  }
  UseListedProfile();
  driver_->RequestConnect();
  driver_->RequestProfileWrite(1920, 1080);
  ASSERT_TRUE(driver_->WaitIdle(10000));
  ASSERT_TRUE(driver_->GetKeyToPosition().empty());
  int refused = 0;
  for (const auto& e : host_.Events()) {
    if (e.event == DeviceEvent::SendFailed && e.value == kSendRefused) ++refused;
  }
  EXPECT_EQ(refused, 1);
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

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The lighting record of the profile, changed and applied on the worker, as
// the lighting panel does.
void ApplyMode(CCorvaneKeyboardDevice& driver, uint8_t mode, uint8_t speed, int customGroup = -1) {
  ASSERT_TRUE(driver.Post([&driver, mode, speed, customGroup] {
    settings::LightInfoRecord info = driver.Profile().GetLightInfo();
    info.selectItem = mode;
    info.speed = speed;
    info.light = 4;
    info.multiColor = 0;
    info.red = 255;
    info.green = 0;
    info.blue = 0;
    driver.SetLightInfo(info);
    if (customGroup >= 0) driver.Profile().SetCustomGroupIndex(customGroup);
    driver.ApplyLighting();
  }));
  ASSERT_TRUE(driver.WaitIdle(5000));
}

// A key pressed on the keyboard lights that key on screen in a reactive
// mode, and its light dies away.
TEST_F(KeyboardDriver, AKeyPressLightsItsKeyInAReactiveMode) {
  Connect();
  ApplyMode(*driver_, 7, 4);
  constexpr int kKey = 64;
  const LightingState& frame = driver_->Lighting();
  ASSERT_TRUE(WaitUntil([&] { return frame.GetLed(kKey).alpha == 0; }));

  keyboard_->PressKey(static_cast<uint8_t>(sim::EmulatedKeyboard::PositionOfKey(kKey)));
  ASSERT_TRUE(WaitUntil([&] { return frame.GetLed(kKey).alpha > 0; }));
  const LedColor lit = frame.GetLed(kKey);
  EXPECT_EQ(lit.red, 255);
  EXPECT_EQ(lit.green, 0);
  EXPECT_EQ(frame.GetLed(kKey + 1).alpha, 0);  // only the pressed key
  EXPECT_TRUE(WaitUntil([&] { return frame.GetLed(kKey).alpha == 0; }));
}

// A frame that stands still lets the lighting thread rest, and the page
// stops looking at it; a key press wakes it at once and the page is asked
// for the next frame; a moving effect never rests.
TEST_F(KeyboardDriver, TheLightingRestsWhileItsFrameStandsStill) {
  Connect();
  ApplyMode(*driver_, 7, 4);
  ASSERT_TRUE(WaitUntil([&] { return driver_->IsLightingResting(); }));
  auto frameAsks = [&] {
    int n = 0;
    for (const auto& t : host_.Timers()) n += t.id == TIMER_FRAME ? 1 : 0;
    return n;
  };
  const int asked = frameAsks();
  std::this_thread::sleep_for(300ms);  // several looks of the resting thread
  EXPECT_EQ(frameAsks(), asked);
  EXPECT_TRUE(driver_->IsLightingResting());

  constexpr int kKey = 64;
  keyboard_->PressKey(static_cast<uint8_t>(sim::EmulatedKeyboard::PositionOfKey(kKey)));
  ASSERT_TRUE(WaitUntil([&] { return driver_->Lighting().GetLed(kKey).alpha > 0; }));
  EXPECT_TRUE(WaitUntil([&] { return frameAsks() == asked + 1; }));
  // Faded out, it rests again.
  EXPECT_TRUE(WaitUntil([&] { return driver_->IsLightingResting(); }));
  EXPECT_EQ(frameAsks(), asked + 1);

  ApplyMode(*driver_, 1, 4);
  const Clock::time_point waves = Clock::now();
  while (Clock::now() - waves < 600ms) {
    EXPECT_FALSE(driver_->IsLightingResting() && Clock::now() - waves > 100ms);
    std::this_thread::sleep_for(10ms);
  }
}

// An effect list or a custom colour group that cannot be shown leaves the
// keys dark and says why on the debug log; the lighting goes on.
TEST_F(KeyboardDriver, CustomLightingThatCannotBeShownIsDarkAndLogged) {
  // Mode 19 names an effect file whose items are of the wrong types.
  const std::filesystem::path folder = data_.path() / platform::kProductTitle / "keyboard";
  std::filesystem::create_directories(folder);
  Json::Value config =
      settings::ReadJsonFile(std::filesystem::path(ORVIK_DEFAULT_DATA) / "velto_light.config");
  ASSERT_TRUE(config["LightInfo"][0][19].isObject());
  config["LightInfo"][0][19]["Guid"] = "broken";
  ASSERT_TRUE(settings::WriteJsonFile(folder / "velto_light.config", config));
  Json::Value effect(Json::objectValue);
  effect["LEDEffectList"][0]["LEDREGMode"] = "wave";
  effect["LEDEffectList"][0]["LEDBrightness"] = 4;
  effect["LEDEffectList"][0]["Time"] = "5000";
  ASSERT_TRUE(settings::WriteJsonFile(folder / "broken.light", effect));
  Connect();

  std::mutex linesLock;
  std::vector<std::string> lines;
  platform::SetDebugSink([&](platform::LogCategory category, std::string_view line) {
    std::lock_guard<std::mutex> lock(linesLock);
    if (category == platform::LogCategory::Devices) lines.emplace_back(line);
  });
  platform::EnableDebugLog(platform::LogCategory::Devices, true);
  auto logged = [&](const std::string& part) {
    std::lock_guard<std::mutex> lock(linesLock);
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  };
  const LightingState& frame = driver_->Lighting();
  auto dark = [&] {
    for (int k = 0; k < kKeyboardKeyCount; ++k) {
      const LedColor c = frame.GetLed(k);
      if (c.alpha != 0 && (c.red | c.green | c.blue) != 0) return false;
    }
    return true;
  };
  struct Case {
    uint8_t mode;
    int group;
    const char* logLine;
  };
  const Case cases[] = {
      {19, -1, "custom effect list of mode 19: nothing left to play"},
      {31, -1, "no custom effect list for mode 31"},  // no entry in the configuration
      {20, 9, "custom colour group 9 is not in the profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.mode});
    ApplyMode(*driver_, 1, 4);  // a lit effect first
    ASSERT_TRUE(WaitUntil([&] { return !dark(); }));
    ApplyMode(*driver_, c.mode, 4, c.group);
    EXPECT_TRUE(WaitUntil(dark));
    EXPECT_TRUE(logged(c.logLine));
  }
  EXPECT_TRUE(driver_->IsLightingThreadRunning());
  platform::EnableDebugLog(platform::LogCategory::Devices, false);
  platform::SetDebugSink({});
}

// The lighting record of the profile with the custom mode, a brightness and
// a single colour, applied on the worker as the lighting panel does.
void ApplyCustom(CCorvaneKeyboardDevice& driver, uint8_t light, LedColor colour) {
  ASSERT_TRUE(driver.Post([&driver, light, colour] {
    settings::LightInfoRecord info = driver.Profile().GetLightInfo();
    info.selectItem = 20;
    info.light = light;
    info.multiColor = 0;
    info.red = colour.red;
    info.green = colour.green;
    info.blue = colour.blue;
    driver.SetLightInfo(info);
    driver.ApplyLighting();
  }));
  ASSERT_TRUE(driver.WaitIdle(5000));
}

// What the profile file keeps of key `key` in custom group `group`.
LedColor KeptColour(const std::filesystem::path& profile, int group, int key) {
  const Json::Value root = settings::ReadJsonFile(profile);
  const Json::Value& c = root["Device"][0]["CustomLightMode"]["LightColorInfo"][group][key];
  if (!c.isObject()) return {};
  return {static_cast<uint8_t>(c["Red"].asInt()), static_cast<uint8_t>(c["Green"].asInt()),
          static_cast<uint8_t>(c["Blue"].asInt()), 0};
}

// Painting in the custom mode is kept in the group the panel shows, from the
// start (no group picked in this session): the file has it, and the colours
// come back when the custom mode is chosen again.
TEST_F(KeyboardDriver, CustomPaintingIsKeptInTheShownGroupWithoutPickingOne) {
  constexpr int kPainted = 64;
  constexpr int kOther = 10;
  constexpr LedColor kBrush{0, 96, 255, 0};
  struct Case {
    const char* name;
    std::function<void()> paint;
    LedColor painted;  // key kPainted afterwards
    LedColor other;    // key kOther afterwards
  };
  const Case cases[] = {
      {"a painted key", [&] { driver_->RequestPaintKey(kPainted); }, kBrush, {}},
      {"all lit", [&] { driver_->RequestFillCustom(true); }, kBrush, kBrush},
      {"all off", [&] { driver_->RequestFillCustom(false); }, {}, {}},
  };
  Connect();
  const std::filesystem::path profile = driver_->Profile().GetProfilePath();
  const int group = driver_->GetLightInfoRecord().customGroup;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every key dark in the group to start with.
    ASSERT_TRUE(driver_->Post([&] {
      driver_->Profile().SetCustomColors(std::vector<LedColor>(kKeyboardKeyCount), group);
      driver_->SaveProfile();
    }));
    ApplyMode(*driver_, 1, 4);
    ApplyCustom(*driver_, 4, kBrush);
    c.paint();
    ASSERT_TRUE(driver_->WaitIdle(5000));
    EXPECT_EQ(KeptColour(profile, group, kPainted), c.painted);
    EXPECT_EQ(KeptColour(profile, group, kOther), c.other);
    // Another effect (a game event, say) and back: the painting is there.
    ApplyMode(*driver_, 1, 4);
    ApplyCustom(*driver_, 4, kBrush);
    const LedColor shown = driver_->Lighting().GetLed(kPainted);
    EXPECT_EQ((LedColor{shown.red, shown.green, shown.blue, 0}), c.painted);
  }
}

// The custom colour page reaches the keyboard with every colour at the
// level the custom effect gives its keys for the brightness (component x
// level >> 8), whatever the on-screen preview shows.
TEST_F(KeyboardDriver, TheCustomColourPageGoesAtTheBrightnessLevel) {
  constexpr int kKey = 64;
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<uint8_t> slot;  // key kKey's 3 bytes of the page
  };
  const Case cases[] = {
      // Brightness 0 is level 30: (0, 96, 255) -> 00 0b 1d.
      {"all lit at brightness 0",
       [&] {
         ApplyCustom(*driver_, 0, {0, 96, 255, 0});
         driver_->RequestFillCustom(true);
       },
       {0x00, 0x0b, 0x1d}},
      {"the group loaded at brightness 0",
       [&] {
         ApplyMode(*driver_, 1, 4);
         ApplyCustom(*driver_, 0, {0, 96, 255, 0});
       },
       {0x00, 0x0b, 0x1d}},
      // Brightness 2 is level 135: 255 -> 0x86.
      {"a key painted at brightness 2",
       [&] {
         ApplyCustom(*driver_, 2, {255, 255, 255, 0});
         driver_->RequestPaintKey(kKey);
       },
       {0x86, 0x86, 0x86}},
      // The brightness changes in the custom mode: the page follows.
      {"brightness 4",
       [&] {
         ApplyCustom(*driver_, 4, {255, 255, 255, 0});
       },
       {0xfe, 0xfe, 0xfe}},
  };
  Connect();
  // The page is not shown: the preview's levels stay as they are.
  driver_->SetFrameShown(false);
  ApplyMode(*driver_, 1, 4);
  const int group = driver_->GetLightInfoRecord().customGroup;
  const size_t at = static_cast<size_t>(driver_->GetKeyToLed().at(kKey)) * 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    ASSERT_TRUE(driver_->WaitIdle(5000));
    const std::vector<uint8_t> page = keyboard_->CustomPage(group);
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + static_cast<long>(at),
                                   page.begin() + static_cast<long>(at + 3)),
              c.slot);
  }
}

// A burst of effect selections (game events) while the worker is busy: each
// newer one replaces the one still waiting, so the keyboard takes only the
// newest, after whatever else was asked in between.
TEST_F(KeyboardDriver, ANewerEffectSelectionReplacesOneStillWaiting) {
  Connect();
  std::vector<int> effects;
  for (int e = 1; e < 64; ++e) {
    if ((driver_->GameEffects() >> e & 1) != 0 && e != 20) effects.push_back(e);
  }
  ASSERT_GE(effects.size(), 3u);
  const int first = effects[0];
  const int second = effects[1];
  const int last = effects[2];
  auto settingsWrites = [&] {
    int n = 0;
    for (const sim::WireRecord& r : bus_.WireLog()) {
      n += r.direction == sim::WireRecord::Direction::Out && r.bytes.size() > 3 &&
           r.bytes[3] == hid::CMD_WRITE_PARAMS;
    }
    return n;
  };
  // Holds the worker until released, as a slow exchange would.
  auto holdWorker = [&](std::promise<void>& release) {
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(driver_->Post([released] { released.wait(); }));
  };
  bus_.SetWireLogEnabled(true);

  {
    SCOPED_TRACE("a burst");
    bus_.ClearWireLog();
    std::promise<void> release;
    holdWorker(release);
    for (int i = 0; i < 1000; ++i) driver_->RequestSelectEffect(i % 2 ? first : second, 1920, 1080);
    driver_->RequestSelectEffect(last, 1920, 1080);
    release.set_value();
    ASSERT_TRUE(driver_->WaitIdle(10000));
    EXPECT_EQ(settingsWrites(), 1);
    EXPECT_EQ(keyboard_->ParamMemory()[1], last);
    EXPECT_EQ(driver_->GetLightInfoRecord().selectItem, last);
    EXPECT_TRUE(host_.WaitForEvent(DeviceEvent::Idle, 2s));
  }
  {
    SCOPED_TRACE("a panel change between two selections");
    bus_.ClearWireLog();
    std::promise<void> release;
    holdWorker(release);
    driver_->RequestSelectEffect(first, 1920, 1080);
    settings::LightInfoRecord panel = driver_->Profile().GetLightInfo();
    panel.selectItem = static_cast<uint8_t>(second);
    panel.light = 1;
    driver_->RequestLightInfo(panel, 1920, 1080);
    driver_->RequestSelectEffect(last, 1920, 1080);
    release.set_value();
    ASSERT_TRUE(driver_->WaitIdle(10000));
    // The panel's change, then the newest selection.
    EXPECT_EQ(settingsWrites(), 2);
    EXPECT_EQ(keyboard_->ParamMemory()[1], last);
    EXPECT_EQ(keyboard_->ParamMemory()[2], 1);
  }
}

// An effect list with items the player cannot run plays the others: the
// keys show the good item, and the log names the ones left out.
TEST_F(KeyboardDriver, AnEffectListPlaysItsGoodItemsAndSkipsTheBadOnes) {
  const std::filesystem::path folder = data_.path() / platform::kProductTitle / "keyboard";
  std::filesystem::create_directories(folder);
  Json::Value config =
      settings::ReadJsonFile(std::filesystem::path(ORVIK_DEFAULT_DATA) / "velto_light.config");
  ASSERT_TRUE(config["LightInfo"][0][19].isObject());
  config["LightInfo"][0][19]["Guid"] = "mixed";
  ASSERT_TRUE(settings::WriteJsonFile(folder / "velto_light.config", config));
  auto item = [](int kind, int time) {
    Json::Value i(Json::objectValue);
    i["LEDREGMode"] = kind;
    i["LEDBrightness"] = 4;
    i["LEDSpeed"] = 4;
    i["LEDMultiColor"] = 0;
    i["red"] = 0;
    i["green"] = 200;
    i["blue"] = 0;
    i["Time"] = time;
    return i;
  };
  Json::Value effect(Json::objectValue);
  effect["LEDEffectList"].append(item(3, 5000));  // a kind the player does not know
  effect["LEDEffectList"].append(item(1, 5000));  // static green
  effect["LEDEffectList"].append(item(1, 0));     // no duration
  ASSERT_TRUE(settings::WriteJsonFile(folder / "mixed.light", effect));
  Connect();

  std::mutex linesLock;
  std::vector<std::string> lines;
  platform::SetDebugSink([&](platform::LogCategory category, std::string_view line) {
    std::lock_guard<std::mutex> lock(linesLock);
    if (category == platform::LogCategory::Devices) lines.emplace_back(line);
  });
  platform::EnableDebugLog(platform::LogCategory::Devices, true);
  ApplyMode(*driver_, 19, 4);
  const LightingState& frame = driver_->Lighting();
  EXPECT_TRUE(WaitUntil([&] {
    for (int k = 0; k < kKeyboardKeyCount; ++k) {
      if (frame.GetLed(k) != LedColor{0, 200, 0, 255}) return false;
    }
    return true;
  }));
  platform::EnableDebugLog(platform::LogCategory::Devices, false);
  platform::SetDebugSink({});
  std::lock_guard<std::mutex> lock(linesLock);
  auto logged = [&](const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  };
  EXPECT_TRUE(logged("mode 19: skipped item 0 is of kind 3"));
  EXPECT_TRUE(logged("mode 19: skipped item 2 has no duration"));
}

TEST_F(KeyboardDriver, AKeyboardThatAnswersNothingHoldsNeitherTheCallerNorTheShutdown) {
  keyboard_->AddFault({CommandFault::Kind::Silent, CommandFault::kAnyCommand, 1, 0, {}});
  UseListedProfile();  // the page's files, before anything is asked of the driver
  const Clock::time_point asked = Clock::now();
  driver_->RequestConnect();
  driver_->RequestProfileWrite(1920, 1080);
  EXPECT_LT(Clock::now() - asked, 50ms);
  EXPECT_TRUE(driver_->IsBusy());
  EXPECT_FALSE(driver_->WaitIdle(300));
  EXPECT_TRUE(host_.WaitForEvent(DeviceEvent::Busy, 1s));

  // What was asked is tried until the shutdown's deadline; then the
  // exchange waiting for its reply is cut short and the rest fails at once.
  const Clock::time_point stopping = Clock::now();
  driver_->Shutdown(stopping + 300ms);
  EXPECT_LT(Clock::now() - stopping, 800ms);
  EXPECT_FALSE(driver_->IsLightingThreadRunning());
  EXPECT_FALSE(driver_->Post([] {}));
  // Nothing was taken for tables that never came.
  EXPECT_TRUE(driver_->GetKeyToPosition().empty());
}

// What the user asked just before the program ends still reaches the
// keyboard: a save queued behind other work, or one whose sequence is under
// way when the shutdown comes, is finished and its sequence ended.
TEST_F(KeyboardDriver, ASaveAskedJustBeforeTheShutdownReachesTheKeyboard) {
  enum class When { Queued, InSequence };
  struct Case {
    const char* name;
    When when;
  };
  const Case cases[] = {{"queued behind other work", When::Queued},
                        {"its sequence under way", When::InSequence}};
  constexpr int kA = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    Assign(kA, {0, 0x20, 0x00, 0x05, 0});
    ASSERT_NE(HeldAt(kA), (std::vector<uint8_t>{0x20, 0x00, 0x05}));
    if (c.when == When::Queued) {
      ASSERT_TRUE(driver_->Post([] { std::this_thread::sleep_for(150ms); }));
      driver_->RequestSaveKeys();
    } else {
      // The first key-table chunk is answered late: the sequence is open
      // while the shutdown comes.
      keyboard_->AddFault({CommandFault::Kind::LateReply, hid::CMD_WRITE_KEYMAP, 1, 0, 400ms});
      driver_->RequestSaveKeys();
      const Clock::time_point until = Clock::now() + 2s;
      while (!keyboard_->InConfig() && Clock::now() < until) std::this_thread::sleep_for(1ms);
      ASSERT_TRUE(keyboard_->InConfig());
    }
    const Clock::time_point stopping = Clock::now();
    driver_->Shutdown();
    EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(kShutdownGraceMs));
    EXPECT_EQ(HeldAt(kA), (std::vector<uint8_t>{0x20, 0x00, 0x05}));
    EXPECT_FALSE(keyboard_->InConfig());

    // The next case starts from a keyboard and a driver as at start-up.
    driver_.reset();
    keyboard_->Unplug();
    keyboard_ = std::make_unique<sim::EmulatedKeyboard>(bus_, hid::KEYBOARD_VID_B,
                                                        hid::KEYBOARD_PID_B3, 0x0104);
    keyboard_->Plug();
    std::filesystem::remove_all(Folder());
    StartDriver();
  }
}

// Live frames stop with the shutdown: those still queued are not sent, so
// the keyboard is left with the lighting it keeps.
TEST_F(KeyboardDriver, QueuedLiveFramesAreNotSentAtShutdown) {
  Connect();
  driver_->SetLiveLighting(1);
  ASSERT_TRUE(driver_->WaitIdle(5000));
  ASSERT_TRUE(driver_->Post([] { std::this_thread::sleep_for(150ms); }));
  driver_->RequestStreamFrame();
  bus_.SetWireLogEnabled(true);
  bus_.ClearWireLog();
  driver_->Shutdown();
  for (const sim::WireRecord& r : bus_.WireLog()) {
    EXPECT_FALSE(r.direction == sim::WireRecord::Direction::Out && r.bytes.size() > 3 &&
                 r.bytes[0] == hid::kCommandReportId && r.bytes[3] == hid::CMD_STREAM_LIGHT)
        << "a live frame was sent during the shutdown";
  }
}

// A keyboard pulled out while its notification collection is still
// attached (the removal not handled yet) makes every read fail at once:
// the notification thread pauses between tries instead of spinning.
TEST_F(KeyboardDriver, ANotificationThreadWhoseDeviceWentAwayDoesNotSpin) {
  Connect();
  ASSERT_TRUE(driver_->WaitIdle(5000));
  keyboard_->Unplug();
  const int before = bus_.Transfers();
  std::this_thread::sleep_for(500ms);
  // A pause that starts at 10 ms and doubles: a handful of reads; one
  // every millisecond would be hundreds.
  EXPECT_LT(bus_.Transfers() - before, 25);
  // The stop ends a pause at once (the longest is 250 ms).
  const Clock::time_point stopping = Clock::now();
  driver_->DetachNotify();
  EXPECT_LT(Clock::now() - stopping, 200ms);
}

// A key's position on the keyboard is found from its factory assignment;
// once the keyboard holds another, the key must still be written where it
// is. Key A is given B's assignment and Esc is disabled; after the keyboard
// comes back (plugged in again, or the program started again) every key is
// still found at its own position, and the shipped defaults reach them all.
enum class Return { Replug, Restart };
class KeyboardDriverRemapped : public KeyboardDriver,
                               public ::testing::WithParamInterface<Return> {};

TEST_P(KeyboardDriverRemapped, KeysKeepTheirPositionsAndAllReturnToTheDefaults) {
  constexpr int kA = 64;
  constexpr int kB = 89;  // factory assignment 0x20/0/0x05
  Connect();
  Assign(kA, {0, 0x20, 0x00, 0x05, 0});
  Assign(0, {0, 0x00, 0x00, 0x00, 0});
  driver_->RequestSaveKeys();
  ASSERT_TRUE(driver_->WaitIdle(10000));
  ASSERT_EQ(HeldAt(kA), (std::vector<uint8_t>{0x20, 0x00, 0x05}));
  ASSERT_EQ(HeldAt(0), (std::vector<uint8_t>{0x00, 0x00, 0x00}));

  if (GetParam() == Return::Replug) {
    Replug();
  } else {
    driver_.reset();
    StartDriver();
    Connect();
  }
  const std::map<int, int> positions = driver_->GetKeyToPosition();
  for (int k = 0; k < kKeyboardKeyCount; ++k) {
    if (DefaultKeyTable()[static_cast<size_t>(k)] == KeyAssignment{0x20, 0, 0}) continue;
    EXPECT_EQ(positions.at(k), sim::EmulatedKeyboard::PositionOfKey(k)) << "key " << k;
  }
  EXPECT_EQ(positions.at(kB), sim::EmulatedKeyboard::PositionOfKey(kB));

  driver_->RequestRestoreDefaults(1920, 1080);
  ASSERT_TRUE(driver_->WaitIdle(10000));
  const std::vector<uint8_t> factory = FactoryKeyBlock();
  const std::vector<uint8_t> held = keyboard_->KeyBlock();
  for (int k = 0; k < kKeyboardKeyCount; ++k) {
    const auto at = static_cast<size_t>(sim::EmulatedKeyboard::PositionOfKey(k)) * 3;
    EXPECT_EQ((std::vector<uint8_t>(held.begin() + at, held.begin() + at + 3)),
              (std::vector<uint8_t>(factory.begin() + at, factory.begin() + at + 3)))
        << "key " << k;
  }
}

std::string ReturnName(const ::testing::TestParamInfo<Return>& param) {
  return param.param == Return::Replug ? "Replugged" : "ProgramRestarted";
}

INSTANTIATE_TEST_SUITE_P(AfterTheKeyboardReturns, KeyboardDriverRemapped,
                         ::testing::Values(Return::Replug, Return::Restart), ReturnName);

// The file the learnt positions are kept in is read only when it holds what
// the program writes: anything else is not used, and the keyboard's own
// block serves as if there were no file.
TEST_F(KeyboardDriver, AKeyPositionFileThatIsNotOursIsNotUsed) {
  char model[32];
  std::snprintf(model, sizeof model, "%04x:%04x:%d", hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B3,
                kKeyboardKeyCount);
  auto positions = [&](const std::function<Json::Value(int)>& at) {
    Json::Value root(Json::objectValue);
    for (int k = 0; k < kKeyboardKeyCount; ++k) root["KeyPositions"][model].append(at(k));
    return settings::RenderJsonFile(root);
  };
  const std::vector<std::pair<const char*, std::string>> files = {
      {"NotJson", "{ not json"},
      {"NotAList", R"({"KeyPositions": {")" + std::string(model) + R"(": 7}})"},
      {"TwoKeysAtOnePosition", positions([](int) { return Json::Value(5); })},
      {"BeyondTheKeys", positions([](int k) { return Json::Value(k + 200); })},
      {"NotNumbers", positions([](int) { return Json::Value("9"); })},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    std::filesystem::create_directories(Folder());
    {
      std::ofstream out(Folder() / "key_positions.config", std::ios::binary | std::ios::trunc);
      out << text;
    }
    driver_.reset();
    StartDriver();
    Connect();
    const std::map<int, int> found = driver_->GetKeyToPosition();
    for (int k : {0, 22, 64, 89, 125}) {
      EXPECT_EQ(found.at(k), sim::EmulatedKeyboard::PositionOfKey(k)) << "key " << k;
    }
  }
}

// "Save to keyboard" when the keyboard does not take the key table (or the
// macros before it): the user's assignment stays in the profile file, and
// while the keyboard stays connected the macros and the whole table are sent
// again once it answers, so that it ends holding one table, not the first
// chunks of one and the rest of another.
struct UntakenSave {
  const char* name;
  std::vector<CommandFault> faults;  // counted from the save on
  bool sentAgain;                    // the whole table reaches the keyboard later
};

class KeyboardDriverUntakenSave : public KeyboardDriver,
                                  public ::testing::WithParamInterface<UntakenSave> {};

TEST_P(KeyboardDriverUntakenSave, KeepsTheKeysAndSendsTheWholeTableAgain) {
  const UntakenSave c = GetParam();
  WriteMacro(4);
  Connect();
  driver_->Comm().SetTimeouts(100, 500);
  const std::vector<uint8_t> before = keyboard_->KeyBlock();
  // Esc (first chunk of the table) and Right Win (last chunk) change.
  Assign(0, {0, 0x20, 0x00, 0x3A, 0});
  Assign(125, {0, 0x20, 0x00, 0x05, 0});
  std::vector<uint8_t> wanted = before;
  for (const auto& [key, bytes] :
       {std::pair{0, std::vector<uint8_t>{0x20, 0x00, 0x3A}}, {125, {0x20, 0x00, 0x05}}}) {
    const auto at = static_cast<size_t>(sim::EmulatedKeyboard::PositionOfKey(key)) * 3;
    std::copy(bytes.begin(), bytes.end(), wanted.begin() + static_cast<long>(at));
  }
  for (const CommandFault& f : c.faults) keyboard_->AddFault(f);
  const size_t eventsBefore = host_.Events().size();
  driver_->RequestSaveKeys();
  ASSERT_TRUE(driver_->WaitIdle(10000));

  bool failed = false;
  const auto events = host_.Events();
  for (size_t i = eventsBefore; i < events.size(); ++i) {
    failed = failed || events[i].event == DeviceEvent::SendFailed;
  }
  EXPECT_TRUE(failed);
  const std::vector<settings::KeyRecord> saved = SavedKeys(driver_->Profile().GetProfilePath());
  ASSERT_EQ(saved.size(), static_cast<size_t>(kKeyboardKeyCount));
  EXPECT_EQ(saved[0].current.p2, 0x3A);
  EXPECT_EQ(saved[125].current.p2, 0x05);

  const Clock::time_point deadline = Clock::now() + 8s;
  while (keyboard_->KeyBlock() != wanted && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(keyboard_->KeyBlock(), wanted);
  ASSERT_TRUE(driver_->WaitIdle(10000));
  EXPECT_FALSE(keyboard_->InConfig());
  // The macros it was sent with are whole too.
  const MacroImage image = BuildMacroImage(Folder(), 32 * 128);
  const std::vector<uint8_t> macros = keyboard_->MacroMemory();
  EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), macros.begin()));
}

std::string UntakenSaveName(const ::testing::TestParamInfo<UntakenSave>& param) {
  return param.param.name;
}

CommandFault On(CommandFault::Kind kind, uint8_t command, int nth, uint8_t status = 0xFF) {
  return {kind, command, nth, status, {}};
}

CommandFault Late(uint8_t command, int nth) {
  return {CommandFault::Kind::LateReply, command, nth, 0, 250ms};
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, KeyboardDriverUntakenSave,
    ::testing::Values(
        // Refused at its first chunk twice: nothing of it reached the keyboard.
        UntakenSave{"RefusedAtOnce",
                    {On(CommandFault::Kind::StatusError, hid::CMD_WRITE_KEYMAP, 1),
                     On(CommandFault::Kind::StatusError, hid::CMD_WRITE_KEYMAP, 2)},
                    true},
        // Refused at the third chunk on both tries: chunks 1-2 new, 3-7 old.
        UntakenSave{"RefusedMidTable",
                    {On(CommandFault::Kind::StatusError, hid::CMD_WRITE_KEYMAP, 3),
                     On(CommandFault::Kind::StatusError, hid::CMD_WRITE_KEYMAP, 6, 0xFE)},
                    true},
        UntakenSave{"LostMidTable",
                    {On(CommandFault::Kind::DropReply, hid::CMD_WRITE_KEYMAP, 3),
                     On(CommandFault::Kind::DropReply, hid::CMD_WRITE_KEYMAP, 6)},
                    true},
        // Answered only after both reads gave up, on both tries.
        UntakenSave{"LateMidTable",
                    {Late(hid::CMD_WRITE_KEYMAP, 3), Late(hid::CMD_WRITE_KEYMAP, 6)},
                    true},
        // The macros are lost on both tries: the table waits for them.
        UntakenSave{"MacrosLost",
                    {On(CommandFault::Kind::DropReply, hid::CMD_WRITE_MACROS, 1),
                     On(CommandFault::Kind::DropReply, hid::CMD_WRITE_MACROS, 2)},
                    true}),
    UntakenSaveName);

// Macros too large for the keyboard: it is told, the key table does not go
// out naming macros the keyboard lacks, and the assignment stays in the
// profile file for the next connection, which sends it.
TEST_F(KeyboardDriver, KeysSavedWithMacrosTooLargeStayInTheProfile) {
  keyboard_->SetMacroCapacity(1);  // 128 bytes
  WriteMacro(40);                  // 16 + 6 + 160 bytes
  Connect();
  Assign(0, {0, 0x20, 0x00, 0x3A, 0});
  const std::vector<uint8_t> escBefore = HeldAt(0);
  const size_t eventsBefore = host_.Events().size();
  driver_->RequestSaveKeys();
  ASSERT_TRUE(driver_->WaitIdle(10000));
  int toldMacros = 0;
  const auto events = host_.Events();
  for (size_t i = eventsBefore; i < events.size(); ++i) {
    if (events[i].event == DeviceEvent::MacrosWritten) toldMacros = events[i].value;
  }
  EXPECT_GT(toldMacros, 0);
  EXPECT_EQ(HeldAt(0), escBefore);
  EXPECT_EQ(SavedKeys(driver_->Profile().GetProfilePath())[0].current.p2, 0x3A);

  Replug();
  driver_->RequestProfileWrite(1920, 1080);  // what the first contact asks of the window
  ASSERT_TRUE(driver_->WaitIdle(10000));
  EXPECT_EQ(HeldAt(0), (std::vector<uint8_t>{0x20, 0x00, 0x3A}));
}

// A key that runs a macro the list does not have (macro 40 of 1) goes back
// to its default before any key table goes out, in memory and in the file.
class KeyboardDriverMacroKeys : public KeyboardDriver,
                                public ::testing::WithParamInterface<Asked> {};

TEST_P(KeyboardDriverMacroKeys, AKeyNamingAMissingMacroIsSentAsItsDefault) {
  WriteMacro(2);
  Connect();
  Assign(0, {0, 0x70, 40, 0, 0});  // macro 40, run once
  Assign(1, {0, 0x70, 0, 0, 0});   // macro 0 exists
  if (GetParam() == Asked::ProfileWrite) {
    driver_->RequestSaveKeys();  // the profile file holds the keys first
    ASSERT_TRUE(driver_->WaitIdle(10000));
    // Keys stored before the macro list shrank.
    settings::CKeyboardProfiledata& profile = driver_->Profile();
    std::vector<settings::KeyRecord> keys = profile.GetKeyList();
    keys[0].current = {0, 0x70, 40, 0, 0};
    profile.SetKeyList(keys);
    ASSERT_TRUE(profile.Save());
    driver_->RequestProfileWrite(1920, 1080);
  } else {
    driver_->RequestSaveKeys();
  }
  ASSERT_TRUE(driver_->WaitIdle(10000));
  EXPECT_EQ(HeldAt(0), (std::vector<uint8_t>{0x20, 0x00, 0x29}));
  EXPECT_EQ(HeldAt(1), (std::vector<uint8_t>{0x70, 0x00, 0x00}));
  EXPECT_EQ(driver_->GetKeyList()[0].current.type, 0x20);
  EXPECT_EQ(SavedKeys(driver_->Profile().GetProfilePath())[0].current.type, 0x20);
  EXPECT_EQ(SavedKeys(driver_->Profile().GetProfilePath())[1].current.type, 0x70);
}

std::string MacroKeysName(const ::testing::TestParamInfo<Asked>& param) {
  return param.param == Asked::SaveKeys ? "SaveToKeyboard" : "ProfileWrite";
}

INSTANTIATE_TEST_SUITE_P(BeforeTheKeyTable, KeyboardDriverMacroKeys,
                         ::testing::Values(Asked::SaveKeys, Asked::ProfileWrite), MacroKeysName);

}  // namespace
}  // namespace orvik::devices
