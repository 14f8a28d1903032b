// Every configuration sequence of the keyboard object under every fault the
// emulated keyboard can commit, at each request of the sequence: a lost,
// late, refused, damaged or stray reply, or the keyboard pulled out. Whatever
// happens, the keyboard never ends up worse than before (every key, setting
// byte and colour slot holds its old or its new value, the keyboard is not
// left inside a configuration sequence), the program keeps the tables it
// read last, and a read never takes another request's data. A single lost or
// refused reply does not stop a write: it is sent again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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
#include "sim/command_faults.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"
#include "tests/devices/driver_test_support.h"
#include "tests/hid/keyboard_fixture.h"

namespace orvik::devices {
namespace {

namespace fs = std::filesystem;
using sim::CommandFault;
using sim::EmulatedKeyboard;
using Bytes = std::vector<uint8_t>;

constexpr const char* kProfileId = "2026_01_01_00_00_00_000";
constexpr int kCustomGroup = 2;
constexpr int kPaintedKey = 64;
// Shortened waits: a lost reply costs two of them.
constexpr int kTimeoutMs = 100;

enum class Sequence { Tables, KeyTable, Settings, Macros, ReadBack, Paint };

const char* Name(Sequence s) {
  switch (s) {
    case Sequence::Tables:
      return "Tables";
    case Sequence::KeyTable:
      return "KeyTable";
    case Sequence::Settings:
      return "Settings";
    case Sequence::Macros:
      return "Macros";
    case Sequence::ReadBack:
      return "ReadBack";
    case Sequence::Paint:
      return "Paint";
  }
  return "?";
}

struct FaultCase {
  const char* name;
  CommandFault::Kind kind;
  uint8_t status;
  int delayMs;
};

const FaultCase kFaults[] = {
    {"Drop", CommandFault::Kind::DropReply, 0, 0},
    {"LateWithinTheSecondRead", CommandFault::Kind::LateReply, 0, kTimeoutMs * 3 / 2},
    {"LateBeyondBothReads", CommandFault::Kind::LateReply, 0, kTimeoutMs * 5 / 2},
    {"StatusFF", CommandFault::Kind::StatusError, 0xFF, 0},
    {"StatusFE", CommandFault::Kind::StatusError, 0xFE, 0},
    {"BadChecksum", CommandFault::Kind::BadChecksum, 0, 0},
    {"Stray", CommandFault::Kind::StrayReply, 0, 0},
    {"Unplug", CommandFault::Kind::Unplug, 0, 0},
};

struct Case {
  Sequence sequence;
  FaultCase fault;
  int at;  // the request of the sequence that meets the fault (1 = first)
};

// Command reports each sequence sends when nothing goes wrong (checked by
// CleanRunsSendTheRequestsCounted) and the requests a fault is put on.
struct SequenceShape {
  Sequence sequence;
  int reports;
  std::vector<int> at;
};
const SequenceShape kShapes[] = {
    // begin, device information, 7 key-block chunks, 3 LED-map chunks, end
    {Sequence::Tables, 13, {1, 2, 3, 9, 10, 12, 13}},
    // device information, begin, 7 key-block chunks, end
    {Sequence::KeyTable, 10, {1, 2, 3, 6, 9, 10}},
    {Sequence::Settings, 3, {1, 2, 3}},
    // device information, begin, two chunks of a 62-byte image, end
    {Sequence::Macros, 5, {1, 2, 3, 4, 5}},
    {Sequence::ReadBack, 2, {1, 2}},
    // the custom colour page, 378 bytes in 7 chunks
    {Sequence::Paint, 7, {1, 2, 4, 7}},
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const SequenceShape& shape : kShapes) {
    for (const FaultCase& fault : kFaults) {
      for (int at : shape.at) cases.push_back({shape.sequence, fault, at});
    }
  }
  return cases;
}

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

class KeyboardSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(data_.path().empty());
    ASSERT_EQ(::setenv("XDG_DATA_HOME", data_.path().c_str(), 1), 0);
    platform::SetDefaultDataFolder(ORVIK_DEFAULT_DATA);
    WriteProfileAndMacro();
    keyboard_ =
        std::make_unique<EmulatedKeyboard>(bus_, hid::KEYBOARD_VID_B, hid::KEYBOARD_PID_B1, 0x0104);
    keyboard_->Plug();
    device_ = std::make_unique<CCorvaneKeyboardDevice>(&bus_);
    device_->SetKeyCount(kKeyboardKeyCount);
    device_->SetLedCount(kKeyboardKeyCount);
    device_->SetProfileName(kProfileId);
    device_->SetDeviceFolder("keyboard");
    device_->SetDeviceEntry(hid::SupportedDeviceTable()[2]);  // model B1, command collection
    device_->SetConfigName("velto_light");
    device_->Comm().SetTimeouts(kTimeoutMs, kTimeoutMs * 5);
    ASSERT_TRUE(device_->Comm().Open(
        hid::testing::CollectionPath(bus_, hid::KEYBOARD_COMMAND_COLLECTION), false));
    device_->OnConnected();
    ASSERT_FALSE(device_->GetKeyToPosition().empty());
  }
  void TearDown() override {
    device_.reset();
    keyboard_.reset();
    platform::SetDefaultDataFolder({});
  }

  fs::path Folder() const {
    return data_.path() / platform::kProductTitle / "keyboard";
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

  // Runs the sequence; what the keyboard holds is checked by the caller.
  void Run(Sequence s) {
    switch (s) {
      case Sequence::Tables:
        device_->ReadDeviceTables();
        break;
      case Sequence::KeyTable:
        (void)device_->SendKeyTable(0, ChangedKeys());
        break;
      case Sequence::Settings:
        (void)device_->SendSettings(0, 0, 0, 0);
        break;
      case Sequence::Macros: {
        int macros = -1;
        (void)device_->SendMacros(&macros);
        EXPECT_EQ(macros, 0);
        break;
      }
      case Sequence::ReadBack:
        readBack_ = device_->ReadSettings();
        break;
      case Sequence::Paint:
        device_->PaintKey(kPaintedKey);
        break;
    }
  }

  // A memory area of the keyboard: what it held before, what the sequence
  // means to leave there, and what it holds after. unit: the size of the
  // entries that must each be whole (a key's 3 bytes, a colour's 3 bytes).
  void ExpectOldOrNew(const Bytes& before, const Bytes& wanted, const Bytes& after, size_t unit,
                      bool mustBeNew) {
    ASSERT_EQ(after.size(), before.size());
    ASSERT_LE(wanted.size(), after.size());
    for (size_t at = 0; at + unit <= wanted.size(); at += unit) {
      const Bytes got(after.begin() + static_cast<long>(at),
                      after.begin() + static_cast<long>(at + unit));
      const Bytes old(before.begin() + static_cast<long>(at),
                      before.begin() + static_cast<long>(at + unit));
      const Bytes now(wanted.begin() + static_cast<long>(at),
                      wanted.begin() + static_cast<long>(at + unit));
      if (mustBeNew) {
        EXPECT_EQ(got, now) << "at byte " << at;
      } else {
        EXPECT_TRUE(got == old || got == now) << "at byte " << at;
      }
    }
  }

  testing::ScratchFolder data_;
  sim::VirtualHidBus bus_;
  std::unique_ptr<EmulatedKeyboard> keyboard_;
  std::unique_ptr<CCorvaneKeyboardDevice> device_;
  int readBack_ = -2;
};

TEST_F(KeyboardSequence, CleanRunsSendTheRequestsCounted) {
  keyboard_->SetParamMemory({0, 20});  // the read-back finds the mode the page shows
  for (const SequenceShape& shape : kShapes) {
    SCOPED_TRACE(Name(shape.sequence));
    const int before = keyboard_->CommandReportsSeen();
    Run(shape.sequence);
    EXPECT_EQ(keyboard_->CommandReportsSeen() - before, shape.reports);
  }
  EXPECT_EQ(readBack_, 0);
}

class KeyboardSequenceFault : public KeyboardSequence,
                              public ::testing::WithParamInterface<Case> {};

TEST_P(KeyboardSequenceFault, LeavesTheKeyboardAndTheProfileNoWorse) {
  const Case c = GetParam();
  const bool unplug = c.fault.kind == CommandFault::Kind::Unplug;
  // Lost or refused once, a write is sent again in full; a pulled-out
  // keyboard keeps whatever reached it.
  const bool writeCompletes = !unplug;

  const Bytes keysBefore = keyboard_->KeyBlock();
  const Bytes paramsBefore = keyboard_->ParamMemory();
  const Bytes macrosBefore = keyboard_->MacroMemory();
  const Bytes pageBefore = keyboard_->CustomPage(kCustomGroup);
  const auto positions = device_->GetKeyToPosition();
  const auto leds = device_->GetKeyToLed();
  const hid::DeviceInfo infoBefore = device_->GetDeviceInfoRecord();
  const KeyboardSettings settingsBefore = device_->GetSettings();
  const fs::path profilePath = device_->Profile().GetProfilePath();
  const Json::Value profileBefore = settings::ReadJsonFile(profilePath);
  if (c.sequence == Sequence::ReadBack) {
    // The user changed the effect on the keyboard itself.
    Bytes params = paramsBefore;
    params[1] = 4;
    params[2] = 1;
    keyboard_->SetParamMemory(params);
  }

  CommandFault fault{c.fault.kind, CommandFault::kAnyCommand, c.at, c.fault.status};
  fault.delay = std::chrono::milliseconds(c.fault.delayMs);
  keyboard_->AddFault(fault);
  Run(c.sequence);

  if (!unplug) {
    EXPECT_FALSE(keyboard_->InConfig()) << "left inside a configuration sequence";
  }
  switch (c.sequence) {
    case Sequence::Tables:
      // Read again or kept: never lost, never another request's bytes.
      EXPECT_EQ(device_->GetKeyToPosition(), positions);
      EXPECT_EQ(device_->GetKeyToLed(), leds);
      EXPECT_EQ(device_->GetDeviceInfoRecord().bytes, infoBefore.bytes);
      break;
    case Sequence::KeyTable: {
      std::vector<uint8_t> wanted = keysBefore;
      for (int key : {0, 64}) {
        const size_t at = static_cast<size_t>(positions.at(key)) * 3;
        const settings::KeyRecord r = ChangedKeys()[static_cast<size_t>(key)];
        wanted[at] = r.current.type;
        wanted[at + 1] = r.current.p1;
        wanted[at + 2] = r.current.p2;
      }
      wanted.resize(kKeyboardKeyCount * 3);
      ExpectOldOrNew(keysBefore, wanted, keyboard_->KeyBlock(), 3, writeCompletes);
      break;
    }
    case Sequence::Settings: {
      const SettingsBlock block = BuildSettingsBlock(0, device_->Profile().GetLightInfo(),
                                                     device_->Profile().GetSystemRecord());
      ExpectOldOrNew(paramsBefore, Bytes(block.begin(), block.end()), keyboard_->ParamMemory(), 1,
                     writeCompletes);
      break;
    }
    case Sequence::Macros: {
      const MacroImage image = BuildMacroImage(Folder(), 32 * 128);
      ASSERT_EQ(image.result, 0);
      ASSERT_EQ(image.bytes.size(), 62u);
      ExpectOldOrNew(macrosBefore, image.bytes, keyboard_->MacroMemory(), 1, writeCompletes);
      break;
    }
    case Sequence::ReadBack:
      if (readBack_ == -1) {
        // Not read: nothing changes, in memory or in the file.
        EXPECT_EQ(device_->GetSettings(), settingsBefore);
        EXPECT_EQ(settings::ReadJsonFile(profilePath), profileBefore);
      } else {
        // Read: exactly what the keyboard holds, into the profile.
        EXPECT_EQ(readBack_, 0);
        EXPECT_EQ(device_->GetSettings()[1], 4);
        EXPECT_EQ(device_->GetSettings()[2], 1);
        const Json::Value root = settings::ReadJsonFile(profilePath);
        EXPECT_EQ(root["Device"][0]["LightInfo"]["SelectItem"].asInt(), 4);
      }
      break;
    case Sequence::Paint: {
      std::vector<LedColor> frame(kKeyboardKeyCount);
      for (int k = 0; k < kKeyboardKeyCount; ++k) frame[static_cast<size_t>(k)] = GroupColour(k);
      frame[kPaintedKey] = {1, 2, 3, 255};
      // At the level of brightness 4 (255), as the custom effect shows them.
      const Bytes wanted = BuildCustomColorPage(frame, leds, true, 170);
      // Chunks end inside colours: a keyboard pulled out mid-page may keep
      // a mixed colour, so only whole bytes are old or new then.
      ExpectOldOrNew(pageBefore, wanted, keyboard_->CustomPage(kCustomGroup),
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

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(Name(info.param.sequence)) + "_" + info.param.fault.name + "_at" +
         std::to_string(info.param.at);
}

INSTANTIATE_TEST_SUITE_P(EveryFault, KeyboardSequenceFault, ::testing::ValuesIn(AllCases()),
                         CaseName);

}  // namespace
}  // namespace orvik::devices
