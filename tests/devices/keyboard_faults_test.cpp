// The keyboard's row of the fault matrix (device_faults_test.cpp): its
// driver on an emulated keyboard, its six configuration sequences, and what
// "no worse" means for its memories (the key block, the settings blocks,
// the macro memory, a custom colour page) and for the driver (the key
// positions and LED slots it read, its settings and profile, the colours on
// screen).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/corvane_keyboard_device.h"
#include "devices/keyboard_key_table.h"
#include "devices/keyboard_payloads.h"
#include "devices/macro_image.h"
#include "hid/device_comm.h"
#include "hid/device_ids.h"
#include "hid/supported_devices.h"
#include "platform/data_folder.h"
#include "platform/product.h"
#include "settings/json_file.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"
#include "tests/devices/device_faults.h"
#include "tests/hid/keyboard_fixture.h"

namespace orvik::devices::testing {
namespace {

namespace fs = std::filesystem;
using sim::EmulatedKeyboard;

constexpr const char* kProfileId = "2026_01_01_00_00_00_000";
constexpr int kCustomGroup = 2;
constexpr int kPaintedKey = 64;

enum Sequence : size_t { Tables, KeyTable, Settings, Macros, ReadBack, Paint };

Json::Value Colour(int r, int g, int b, int a) {
  Json::Value c(Json::objectValue);
  c["Red"] = r;
  c["Green"] = g;
  c["Blue"] = b;
  c["Alpha"] = a;
  return c;
}

// Custom group colour of key k, distinct per key.
settings::LedColor GroupColour(int k) {
  return {static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k), static_cast<uint8_t>(k * 2), 255};
}

class KeyboardFaultKind : public FaultKind {
 public:
  void SetUp(sim::VirtualHidBus& bus, int timeoutMs) override {
    WriteProfileAndMacro();
    keyboard_ =
        std::make_unique<EmulatedKeyboard>(bus, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B1, 0x0104);
    keyboard_->Plug();
    device_ = std::make_unique<CCorvaneKeyboardDevice>(&bus);
    device_->SetKeyCount(kKeyboardKeyCount);
    device_->SetLedCount(kKeyboardKeyCount);
    device_->SetProfileName(kProfileId);
    device_->SetDeviceFolder("keyboard");
    device_->SetDeviceEntry(hid::SupportedDeviceTable()[2]);  // model B1, command collection
    device_->SetConfigName("velto_light");
    device_->Comm().SetTimeouts(timeoutMs, timeoutMs * 5);
    ASSERT_TRUE(device_->Comm().Open(
        hid::testing::CollectionPath(bus, hid::KEYBOARD_COMMAND_COLLECTION), false));
    device_->OnConnected();
    ASSERT_FALSE(device_->GetKeyToPosition().empty());
  }

  sim::EmulatedDevice& Device() override { return *keyboard_; }

  void Before(size_t sequence) override {
    keysBefore_ = keyboard_->KeyBlock();
    paramsBefore_ = keyboard_->ParamMemory();
    macrosBefore_ = keyboard_->MacroMemory();
    pageBefore_ = keyboard_->CustomPage(kCustomGroup);
    positions_ = device_->GetKeyToPosition();
    leds_ = device_->GetKeyToLed();
    infoBefore_ = device_->GetDeviceInfoRecord();
    settingsBefore_ = device_->GetSettings();
    profileBefore_ = settings::ReadJsonFile(device_->Profile().GetProfilePath());
    if (sequence == ReadBack) {
      // The user changed the effect on the keyboard itself.
      Bytes params = paramsBefore_;
      params[1] = 4;
      params[2] = 1;
      keyboard_->SetParamMemory(params);
    }
  }

  void Run(size_t sequence) override {
    switch (sequence) {
      case Tables:
        device_->ReadDeviceTables();
        break;
      case KeyTable:
        (void)device_->SendKeyTable(0, ChangedKeys());
        break;
      case Settings:
        (void)device_->SendSettings(0, 0, 0, 0);
        break;
      case Macros: {
        int macros = -1;
        (void)device_->SendMacros(&macros);
        EXPECT_EQ(macros, 0);
        break;
      }
      case ReadBack:
        readBack_ = device_->ReadSettings();
        break;
      case Paint:
        device_->PaintKey(kPaintedKey);
        break;
    }
  }

  void ExpectNoWorse(size_t sequence, FaultEnd end) override {
    // Lost or refused once, a write is sent again in full; a keyboard
    // pulled out or fallen silent keeps whatever reached it.
    const bool writeCompletes = end != FaultEnd::Stopped;
    switch (sequence) {
      case Tables:
        // Read again or kept: never lost, never another request's bytes.
        EXPECT_EQ(device_->GetKeyToPosition(), positions_);
        EXPECT_EQ(device_->GetKeyToLed(), leds_);
        EXPECT_EQ(device_->GetDeviceInfoRecord().bytes, infoBefore_.bytes);
        break;
      case KeyTable: {
        Bytes wanted = keysBefore_;
        for (int key : {0, 64}) {
          const size_t at = static_cast<size_t>(positions_.at(key)) * 3;
          const settings::KeyRecord r = ChangedKeys()[static_cast<size_t>(key)];
          wanted[at] = r.current.type;
          wanted[at + 1] = r.current.p1;
          wanted[at + 2] = r.current.p2;
        }
        wanted.resize(kKeyboardKeyCount * 3);
        ExpectOldOrNew(keysBefore_, wanted, keyboard_->KeyBlock(), 3, writeCompletes);
        break;
      }
      case Settings: {
        const SettingsBlock block = BuildSettingsBlock(0, device_->Profile().GetLightInfo(),
                                                       device_->Profile().GetSystemRecord());
        ExpectOldOrNew(paramsBefore_, Bytes(block.begin(), block.end()), keyboard_->ParamMemory(),
                       1, writeCompletes);
        break;
      }
      case Macros: {
        const MacroImage image = BuildMacroImage(Folder(), 32 * 128);
        ASSERT_EQ(image.result, 0);
        ASSERT_EQ(image.bytes.size(), 62u);
        ExpectOldOrNew(macrosBefore_, image.bytes, keyboard_->MacroMemory(), 1, writeCompletes);
        break;
      }
      case ReadBack: {
        const fs::path profilePath = device_->Profile().GetProfilePath();
        if (readBack_ == -1 && end != FaultEnd::Clean) {
          // Not read: nothing changes, in memory or in the file.
          EXPECT_EQ(device_->GetSettings(), settingsBefore_);
          EXPECT_EQ(settings::ReadJsonFile(profilePath), profileBefore_);
        } else {
          // Read: exactly what the keyboard holds, into the profile.
          EXPECT_EQ(readBack_, 0);
          EXPECT_EQ(device_->GetSettings()[1], 4);
          EXPECT_EQ(device_->GetSettings()[2], 1);
          const Json::Value root = settings::ReadJsonFile(profilePath);
          EXPECT_EQ(root["Device"][0]["LightInfo"]["SelectItem"].asInt(), 4);
        }
        break;
      }
      case Paint: {
        std::vector<LedColor> frame(kKeyboardKeyCount);
        for (int k = 0; k < kKeyboardKeyCount; ++k) frame[static_cast<size_t>(k)] = GroupColour(k);
        frame[kPaintedKey] = {1, 2, 3, 255};
        // At the level of brightness 4 (255), as the custom effect shows them.
        const Bytes wanted = BuildCustomColorPage(frame, leds_, true, 170);
        // Chunks end inside colours: a keyboard that stops mid-page may keep
        // a mixed colour, so only whole bytes are old or new then.
        ExpectOldOrNew(pageBefore_, wanted, keyboard_->CustomPage(kCustomGroup),
                       writeCompletes ? 3 : 1, writeCompletes);
        // On screen the painted key changes, every other keeps its colour.
        for (int k = 0; k < kKeyboardKeyCount; ++k) {
          const LedColor shown = device_->Lighting().GetLed(k);
          const LedColor expected = frame[static_cast<size_t>(k)];
          EXPECT_EQ(shown.red, expected.red) << k;
          EXPECT_EQ(shown.green, expected.green) << k;
          EXPECT_EQ(shown.blue, expected.blue) << k;
        }
        break;
      }
    }
  }

 private:
  fs::path Folder() const {
    const char* home = std::getenv("XDG_DATA_HOME");
    return fs::path(home != nullptr ? home : "") / platform::kProductTitle / "keyboard";
  }

  // The custom mode with a colour per key in the selected group, and one
  // macro of ten events.
  void WriteProfileAndMacro() {
    fs::create_directories(Folder());
    Json::Value profile = settings::ReadJsonFile(fs::path(ORVIK_DEFAULT_DATA) / "keyboard.Json");
    Json::Value& d = profile["Device"][0];
    d["LightInfo"]["SelectItem"] = 20;
    d["LightInfo"]["CustomGroup"] = kCustomGroup;
    d["LightInfo"]["Red"] = 1;
    d["LightInfo"]["Green"] = 2;
    d["LightInfo"]["Blue"] = 3;
    d["CustomLightMode"]["CustomLightModeGroupIndex"] = kCustomGroup;
    Json::Value group(Json::arrayValue);
    for (int k = 0; k < kKeyboardKeyCount; ++k) {
      const settings::LedColor c = GroupColour(k);
      group.append(Colour(c.red, c.green, c.blue, c.alpha));
    }
    d["CustomLightMode"]["LightColorInfo"][kCustomGroup] = group;
    ASSERT_TRUE(settings::WriteJsonFile(Folder() / (std::string(kProfileId) + ".Json"), profile));

    Json::Value config(Json::objectValue);
    Json::Value info(Json::objectValue);
    info["MacroName"] = "m";
    info["Guid"] = "macro0";
    config["MacroInfo"].append(info);
    Json::Value events(Json::objectValue);
    for (int e = 0; e < 10; ++e) {
      Json::Value ev(Json::objectValue);
      ev["Type"] = 10;
      ev["Button"] = 4 + e;
      ev["Action"] = e % 2 == 0 ? "down" : "up";
      ev["Delay"] = "20";
      events["Events"].append(ev);
    }
    ASSERT_TRUE(settings::WriteJsonFile(Folder() / "macro0.mac", events));
    ASSERT_TRUE(settings::WriteJsonFile(Folder() / "macro.config", config));
  }

  std::vector<settings::KeyRecord> ChangedKeys() const {
    std::vector<settings::KeyRecord> list = device_->GetKeyList();
    list[0].current.type = 0x20;  // Esc sends F1
    list[0].current.p1 = 0;
    list[0].current.p2 = 0x3A;
    list[64].current.p2 = 0x05;  // A sends B
    return list;
  }

  // Declared first: outlives the driver.
  std::unique_ptr<EmulatedKeyboard> keyboard_;
  std::unique_ptr<CCorvaneKeyboardDevice> device_;
  int readBack_ = -2;

  Bytes keysBefore_, paramsBefore_, macrosBefore_, pageBefore_;
  std::map<int, int> positions_, leds_;
  hid::DeviceInfo infoBefore_;
  KeyboardSettings settingsBefore_;
  Json::Value profileBefore_;
};

}  // namespace

std::unique_ptr<FaultKind> MakeKeyboardFaultKind() {
  return std::make_unique<KeyboardFaultKind>();
}

// Command reports each sequence sends when nothing goes wrong, and the
// requests a fault is put on.
const std::vector<FaultSequence>& KeyboardFaultSequences() {
  static const std::vector<FaultSequence> sequences = {
      // begin, device information, 7 key-block chunks, 3 LED-map chunks, end
      {"Tables", 13, {1, 2, 3, 9, 10, 12, 13}},
      // device information, begin, 7 key-block chunks, end
      {"KeyTable", 10, {1, 2, 3, 6, 9, 10}},
      {"Settings", 3, {1, 2, 3}},
      // device information, begin, two chunks of a 62-byte image, end
      {"Macros", 5, {1, 2, 3, 4, 5}},
      {"ReadBack", 2, {1, 2}},
      // the custom colour page, 378 bytes in 7 chunks
      {"Paint", 7, {1, 2, 4, 7}},
  };
  return sequences;
}

}  // namespace orvik::devices::testing
