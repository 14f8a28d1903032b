// The hook's messages over a fake desktop: which message each mode sends,
// the records of keys and buttons, and what Install and Uninstall leave
// behind when modes change, grabs fail or nothing was installed.
#include "hook/device_hook.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::hook {
namespace {

using platform::InputHookBackend;
using platform::RawButton;

// What the fake backend did, kept by the test after the hook owns the backend.
struct FakeDesktop {
  bool refuseGrab = false;
  bool grabbed = false;
  bool watching = false;
  int grabs = 0;
  int releases = 0;
  int watches = 0;
  int stops = 0;
  InputHookBackend::KeySink keySink;
  InputHookBackend::ButtonSink buttonSink;

  // A key typed on the desktop; only a grab brings it to the hook.
  void Key(int linuxKeyCode, bool pressed, uint32_t timeMs = 0) {
    if (!grabbed) return;
    const auto sink = keySink;
    sink({linuxKeyCode, pressed, timeMs});
  }
  void Click(RawButton button, bool pressed, int32_t x = 0, int32_t y = 0) {
    if (!watching) return;
    const auto sink = buttonSink;
    sink({button, pressed, x, y, 0});
  }
};

class FakeBackend final : public InputHookBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeDesktop> desktop) : d_(std::move(desktop)) {}
  bool GrabKeyboard(KeySink sink) override {
    ++d_->grabs;
    EXPECT_FALSE(d_->grabbed) << "a second grab while the first is held";
    if (d_->refuseGrab) return false;
    d_->grabbed = true;
    d_->keySink = std::move(sink);
    return true;
  }
  void ReleaseKeyboard() override {
    ++d_->releases;
    d_->grabbed = false;
    d_->keySink = nullptr;
  }
  bool IsKeyboardGrabbed() const override { return d_->grabbed; }
  bool WatchButtons(ButtonSink sink) override {
    ++d_->watches;
    d_->watching = true;
    d_->buttonSink = std::move(sink);
    return true;
  }
  void StopButtons() override {
    ++d_->stops;
    d_->watching = false;
    d_->buttonSink = nullptr;
  }
  bool IsWatchingButtons() const override { return d_->watching; }

 private:
  std::shared_ptr<FakeDesktop> d_;
};

struct KeyMessage {
  uint32_t message;
  uint32_t wParam;
  KeyHookRecord record;
};
struct MouseMessage {
  uint32_t message;
  uint32_t wParam;
  MouseHookRecord record;
};

class RecordingTarget : public HookTarget {
 public:
  void OnKeyHookMessage(uint32_t message, uint32_t wParam, KeyHookRecord record) override {
    keys.push_back({message, wParam, record});
  }
  void OnMouseHookMessage(uint32_t message, uint32_t wParam, MouseHookRecord record) override {
    mice.push_back({message, wParam, record});
  }
  std::vector<KeyMessage> keys;
  std::vector<MouseMessage> mice;
};

// Numbers names as the desktop's registration does: from 0xC000, the same
// number for a name seen before.
struct Registrar {
  std::vector<std::string> calls;
  std::map<std::string, uint32_t, std::less<>> numbers;
  uint32_t operator()(std::string_view name) {
    calls.emplace_back(name);
    auto [it, added] = numbers.try_emplace(std::string(name), 0xC000 + numbers.size());
    return it->second;
  }
};

class DeviceHookTest : public ::testing::Test {
 protected:
  DeviceHookTest()
      : desktop_(std::make_shared<FakeDesktop>()),
        hook_(std::make_unique<CDeviceHook>(
            std::make_unique<FakeBackend>(desktop_),
            [this](std::string_view name) { return registrar_(name); })) {}

  uint32_t Number(std::string_view name) const {
    auto it = registrar_.numbers.find(name);
    return it == registrar_.numbers.end() ? 0 : it->second;
  }

  Registrar registrar_;
  std::shared_ptr<FakeDesktop> desktop_;
  std::unique_ptr<CDeviceHook> hook_;
  RecordingTarget target_;
};

TEST_F(DeviceHookTest, RegistersTheNamesInTheProgramsOrderWithOneNameTwice) {
  const std::vector<std::string> expected = {
      "WM_HOOK_KEY_SINGLEKEY_MSG",
      "WM_HOOK_KEY_HITKEY_MSG",
      "WM_HOOK_KEY_KBMACRO_MSG",
      "WM_HOOK_KEY_MSMACRO_MSG",
      "WM_HOOK_KEY_KBMACROSINGLE_MSG",
      "WM_HOOK_KEY_KBMACROPREVIOUS_MSG",
      "WM_HOOK_KEY_KBMACROLATER_MSG",
      "WM_HOOK_MOU_SINGLEKEY_MSG",
      "WM_HOOK_MOU_HITKEY_MSG",
      "WM_HOOK_MOU_KBMACRO_MSG",
      "WM_HOOK_MOU_MSMACRO_MSG",
      "WM_HOOK_KEY_MSMACROSINGLE_MSG",
      "WM_HOOK_KEY_MSMACROPREVIOUS_MSG",
      "WM_HOOK_KEY_MSMACROLATER_MSG",
      "UWM_MOUSERBUTTONDOWN_USER_MSG",
      "UWM_MOUSELBUTTONUP_USER_MSG",
      "UWM_MOUSELBUTTONDOWN_USER_MSG",
      "UWM_MOUSERBUTTONUP_USER_MSG",
      "UWM_MOUSERBUTTONDOWN_USER_MSG",
      "UWM_MOUSEMOVE_USER_MSG",
      "Game_Start",
      "Game_End",
      "Game_Kill",
      "Game_Death",
  };
  EXPECT_EQ(registrar_.calls, expected);
  for (const std::string& name : expected) EXPECT_EQ(hook_->MessageNumber(name), Number(name));
  EXPECT_EQ(hook_->MessageNumber("WM_HOOK_KEY_SINGLEKEY_MSG"), 0xC000u);
  EXPECT_EQ(hook_->MessageNumber("UWM_MOUSERBUTTONDOWN_USER_MSG"), 0xC00Eu);
  EXPECT_EQ(hook_->MessageNumber("Game_Death"), 0xC000u + 22);  // 23 distinct names
  EXPECT_EQ(hook_->MessageNumber("WM_HOOK_NOT_A_MESSAGE"), 0u);
  EXPECT_EQ(hook_->MessageNumber(""), 0u);
}

TEST_F(DeviceHookTest, EachModeSendsItsKeyMessageAndOtherModesSendNothing) {
  struct Case {
    int mode;
    const char* message;  // nullptr: nothing is sent
  };
  const Case cases[] = {
      {1, "WM_HOOK_KEY_SINGLEKEY_MSG"},
      {2, "WM_HOOK_KEY_HITKEY_MSG"},
      {4, "WM_HOOK_KEY_KBMACRO_MSG"},
      {8, "WM_HOOK_KEY_KBMACROPREVIOUS_MSG"},
      {16, "WM_HOOK_KEY_KBMACROLATER_MSG"},
      {32, "WM_HOOK_KEY_KBMACROSINGLE_MSG"},
      {256, "WM_HOOK_MOU_SINGLEKEY_MSG"},
      {512, "WM_HOOK_MOU_HITKEY_MSG"},
      {1024, "WM_HOOK_MOU_KBMACRO_MSG"},
      {0, nullptr},
      {3, nullptr},  // two modes at once is no mode
      {64, nullptr},
      {128, nullptr},
      {2048, nullptr},
      {4 | 256, nullptr},
      {-1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    target_.keys.clear();
    ASSERT_EQ(hook_->Install(0, c.mode, &target_, true, false), 1);
    EXPECT_TRUE(desktop_->grabbed) << "keys are taken from the desktop in every mode";
    desktop_->Key(30, true);
    desktop_->Key(30, false);
    if (c.message == nullptr) {
      EXPECT_TRUE(target_.keys.empty());
      continue;
    }
    ASSERT_EQ(target_.keys.size(), 2u);
    for (const KeyMessage& m : target_.keys) EXPECT_EQ(m.message, Number(c.message));
    EXPECT_EQ(target_.keys[0].wParam, kKeyDown);
    EXPECT_EQ(target_.keys[1].wParam, kKeyUp);
  }
}

TEST_F(DeviceHookTest, KeyRecordsCarryTheKeysScanCodeVirtualKeyAndFlags) {
  struct Case {
    int linuxKeyCode;
    uint32_t vkCode;
    uint32_t scanCode;
    uint32_t extended;
  };
  const Case cases[] = {
      {30, 0x41, 0x1E, 0},   // A
      {42, 0xA0, 0x2A, 0},   // Left Shift
      {54, 0xA1, 0x36, 1},   // Right Shift: found as "36 e", as its key-table row says
      {29, 0xA2, 0x1D, 0},   // Left Ctrl
      {97, 0xA3, 0x1D, 1},   // Right Ctrl
      {110, 0x2D, 0x52, 1},  // Insert
      {98, 0x6F, 0x35, 1},   // keypad /
      {28, 0x0D, 0x1C, 0},   // Enter
      {96, 0x0D, 0x1C, 1},   // keypad Enter
      {125, 0x5B, 0x5B, 1},  // Left Super
      {69, 0x90, 0x45, 1},   // Num Lock
      {119, 0x13, 0x45, 0},  // Pause
      // Keys without a key-table row come with nothing to find them by.
      {183, 0, 0, 0},  // F13
      {113, 0, 0, 0},  // Mute
      {0, 0, 0, 0},
      {-8, 0, 0, 0},
      {100000, 0, 0, 0},
  };
  ASSERT_EQ(hook_->Install(0, kModeKbMacro, &target_, true, false), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linuxKeyCode);
    target_.keys.clear();
    desktop_->Key(c.linuxKeyCode, true, 1000);
    desktop_->Key(c.linuxKeyCode, false, 0xFFFFFFFF);
    ASSERT_EQ(target_.keys.size(), 2u);
    const KeyHookRecord& down = target_.keys[0].record;
    const KeyHookRecord& up = target_.keys[1].record;
    EXPECT_EQ(down.vkCode, c.vkCode);
    EXPECT_EQ(down.scanCode, c.scanCode);
    EXPECT_EQ(down.flags, c.extended);
    EXPECT_EQ(down.time, 1000u);
    EXPECT_EQ(down.extraInfo, 0u);
    EXPECT_EQ(up.vkCode, c.vkCode);
    EXPECT_EQ(up.scanCode, c.scanCode);
    EXPECT_EQ(up.flags, c.extended | kKeyReleased);
    EXPECT_EQ(up.time, 0xFFFFFFFFu);
  }
}

TEST_F(DeviceHookTest, AltKeysAndF10MakeSystemKeyMessages) {
  constexpr int kLeftAlt = 56, kRightAlt = 100, kTab = 15, kF10 = 68, kA = 30, kLeftCtrl = 29;
  struct Step {
    int code;
    bool pressed;
    uint32_t wParam;
  };
  // clang-format off
  const Step steps[] = {
      {kLeftAlt, true, kSysKeyDown},   {kTab, true, kSysKeyDown},
      {kTab, false, kSysKeyUp},        {kLeftAlt, false, kSysKeyUp},
      {kTab, true, kKeyDown},          {kTab, false, kKeyUp},
      {kF10, true, kSysKeyDown},       {kF10, false, kSysKeyUp},
      {kLeftCtrl, true, kKeyDown},     {kRightAlt, true, kSysKeyDown},
      {kLeftCtrl, false, kSysKeyUp},   {kLeftAlt, true, kSysKeyDown},
      {kRightAlt, false, kSysKeyUp},   {kA, true, kSysKeyDown},  // left Alt still down
      {kLeftAlt, false, kSysKeyUp},    {kA, false, kKeyUp},
      {kLeftAlt, true, kSysKeyDown},   {kLeftAlt, true, kSysKeyDown},  // a held Alt repeats
      {kLeftAlt, false, kSysKeyUp},    {kA, true, kKeyDown},
  };
  // clang-format on

  ASSERT_EQ(hook_->Install(0, kModeKbMacro, &target_, true, false), 1);
  for (const Step& s : steps) desktop_->Key(s.code, s.pressed);
  ASSERT_EQ(target_.keys.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(target_.keys[i].wParam, steps[i].wParam);
  }

  // An Alt held when the hook is installed again is forgotten: the grab
  // starts afresh.
  desktop_->Key(kLeftAlt, true);
  ASSERT_EQ(hook_->Install(0, kModeKbMacro, &target_, true, false), 1);
  target_.keys.clear();
  desktop_->Key(kTab, true);
  ASSERT_EQ(target_.keys.size(), 1u);
  EXPECT_EQ(target_.keys[0].wParam, kKeyDown);
}

TEST_F(DeviceHookTest, MouseButtonsComeInTheMacroModesWithTheirCodesAndPosition) {
  struct Mode {
    int mode;
    const char* message;
  };
  const Mode modes[] = {
      {4, "WM_HOOK_KEY_MSMACRO_MSG"},
      {8, "WM_HOOK_KEY_MSMACROPREVIOUS_MSG"},
      {16, "WM_HOOK_KEY_MSMACROLATER_MSG"},
      {32, "WM_HOOK_KEY_MSMACROSINGLE_MSG"},
  };
  struct Button {
    RawButton button;
    bool pressed;
    uint32_t wParam;
    uint32_t mouseData;
  };
  const Button buttons[] = {
      {RawButton::Left, true, 0x201, 0},          {RawButton::Left, false, 0x202, 0},
      {RawButton::Right, true, 0x204, 0},         {RawButton::Right, false, 0x205, 0},
      {RawButton::Middle, true, 0x207, 0},        {RawButton::Middle, false, 0x208, 0},
      {RawButton::Back, true, 0x20B, 0x10000},    {RawButton::Back, false, 0x20C, 0x10000},
      {RawButton::Forward, true, 0x20B, 0x20000}, {RawButton::Forward, false, 0x20C, 0x20000},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.mode);
    target_.mice.clear();
    ASSERT_EQ(hook_->Install(0, m.mode, &target_, false, true), 1);
    int32_t x = -1920;  // a screen left of the primary one
    for (const Button& b : buttons) desktop_->Click(b.button, b.pressed, x++, 1079);
    ASSERT_EQ(target_.mice.size(), std::size(buttons));
    for (size_t i = 0; i < std::size(buttons); ++i) {
      SCOPED_TRACE(i);
      const MouseMessage& got = target_.mice[i];
      EXPECT_EQ(got.message, Number(m.message));
      EXPECT_EQ(got.wParam, buttons[i].wParam);
      EXPECT_EQ(got.record.x, -1920 + static_cast<int32_t>(i));
      EXPECT_EQ(got.record.y, 1079);
      EXPECT_EQ(got.record.mouseData, buttons[i].mouseData);
      EXPECT_EQ(got.record.window, 0u);
      EXPECT_EQ(got.record.hitTest, 0u);
      EXPECT_EQ(got.record.extraInfo, 0u);
    }
    EXPECT_TRUE(target_.keys.empty());
  }

  // Consumers read the record as bytes: x at 0, y at 4, the extra button's
  // number in the high word of mouseData at 20.
  std::array<uint8_t, sizeof(MouseHookRecord)> bytes{};
  std::memcpy(bytes.data(), &target_.mice[8].record, bytes.size());  // forward, down
  const std::array<uint8_t, 24> expected = {0x88, 0xF8, 0xFF, 0xFF, 0x37, 0x04, 0, 0, 0, 0, 0, 0,
                                            0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 2, 0};
  EXPECT_EQ(bytes, expected);
}

TEST_F(DeviceHookTest, MouseButtonsSendNothingOutsideTheMacroModes) {
  for (int mode : {1, 2, 256, 512, 1024, 0, 64, 4 | 8}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(hook_->Install(0, mode, &target_, true, true), 1);
    EXPECT_TRUE(desktop_->watching);
    desktop_->Click(RawButton::Left, true);
    desktop_->Click(RawButton::Back, false);
  }
  EXPECT_TRUE(target_.mice.empty());
}

TEST_F(DeviceHookTest, InstallReplacesAnEarlierModeAndTargetWithoutAnUninstall) {
  RecordingTarget other;
  ASSERT_EQ(hook_->Install(1, kModeSingleKey, &target_, true, false), 1);
  ASSERT_EQ(hook_->Install(2, kModeKbMacroLater, &other, true, false), 1);
  // The fake fails the test on a second grab while the first is held.
  EXPECT_EQ(desktop_->grabs, 2);
  EXPECT_EQ(desktop_->releases, 1);
  EXPECT_TRUE(hook_->IsInstalled());
  EXPECT_EQ(hook_->Mode(), kModeKbMacroLater);
  EXPECT_EQ(hook_->Value(), 2);
  desktop_->Key(30, true);
  EXPECT_TRUE(target_.keys.empty());
  ASSERT_EQ(other.keys.size(), 1u);
  EXPECT_EQ(other.keys[0].message, Number("WM_HOOK_KEY_KBMACROLATER_MSG"));

  // Without the own keyboard hook the earlier grab still ends.
  ASSERT_EQ(hook_->Install(3, kModeSingleKey, &target_, false, false), 1);
  EXPECT_FALSE(desktop_->grabbed);
  EXPECT_FALSE(hook_->IsInstalled());
  EXPECT_EQ(hook_->Mode(), kModeSingleKey);
}

TEST_F(DeviceHookTest, TheMouseWatchTakesANewModeAndKeepsItUntilTheNextLibraryHook) {
  RecordingTarget other;
  ASSERT_EQ(hook_->Install(0, kModeKbMacro, &target_, false, true), 1);
  ASSERT_EQ(hook_->Install(0, kModeKbMacroLater, &other, false, true), 1);
  EXPECT_EQ(desktop_->watches, 2);
  EXPECT_EQ(desktop_->stops, 0) << "no removal between two library hooks";
  desktop_->Click(RawButton::Left, true);
  ASSERT_EQ(other.mice.size(), 1u);
  EXPECT_EQ(other.mice[0].message, Number("WM_HOOK_KEY_MSMACROLATER_MSG"));

  // An Install without the library hook leaves the watch as it was.
  ASSERT_EQ(hook_->Install(0, kModeSingleKey, &target_, true, false), 1);
  desktop_->Click(RawButton::Left, false);
  ASSERT_EQ(other.mice.size(), 2u);
  EXPECT_EQ(other.mice[1].message, Number("WM_HOOK_KEY_MSMACROLATER_MSG"));
  EXPECT_TRUE(target_.mice.empty());

  hook_->Uninstall();
  EXPECT_FALSE(desktop_->watching);
  EXPECT_FALSE(hook_->IsWatchingButtons());
}

TEST_F(DeviceHookTest, AFailedGrabReturnsZeroAndKeepsWhatWasStored) {
  RecordingTarget other;
  ASSERT_EQ(hook_->Install(7, kModeKbMacroPrevious, &target_, true, true), 1);
  desktop_->refuseGrab = true;
  EXPECT_EQ(hook_->Install(9, kModeKbMacro, &other, true, true), 0);
  EXPECT_EQ(hook_->Mode(), kModeKbMacroPrevious);
  EXPECT_EQ(hook_->Value(), 7);
  // The earlier grab was given up before the new one was tried.
  EXPECT_FALSE(hook_->IsInstalled());
  EXPECT_FALSE(desktop_->grabbed);
  EXPECT_EQ(desktop_->watches, 1);
  desktop_->Click(RawButton::Back, true);
  ASSERT_EQ(target_.mice.size(), 1u);
  EXPECT_EQ(target_.mice[0].message, Number("WM_HOOK_KEY_MSMACROPREVIOUS_MSG"));
  EXPECT_TRUE(other.mice.empty());
  EXPECT_EQ(hook_->Uninstall(), 0) << "no grab to release";

  desktop_->refuseGrab = false;
  ASSERT_EQ(hook_->Install(9, kModeKbMacro, &other, true, true), 1);
  desktop_->Key(30, true);
  ASSERT_EQ(other.keys.size(), 1u);
  EXPECT_EQ(other.keys[0].message, Number("WM_HOOK_KEY_KBMACRO_MSG"));
}

TEST_F(DeviceHookTest, UninstallSaysWhetherAGrabWasReleasedAndAlwaysStopsTheWatch) {
  EXPECT_EQ(hook_->Uninstall(), 0);
  EXPECT_EQ(desktop_->stops, 1);

  ASSERT_EQ(hook_->Install(0, kModeKbMacro, &target_, true, true), 1);
  EXPECT_EQ(hook_->Uninstall(), 1);
  EXPECT_FALSE(desktop_->grabbed);
  EXPECT_FALSE(desktop_->watching);
  EXPECT_FALSE(hook_->IsInstalled());
  EXPECT_EQ(hook_->Uninstall(), 0);

  ASSERT_EQ(hook_->Install(0, kModeKbMacro, &target_, false, true), 1);
  EXPECT_EQ(hook_->Uninstall(), 0);
  EXPECT_FALSE(desktop_->watching);

  ASSERT_EQ(hook_->Install(0, kModeKbMacro, &target_, true, true), 1);
  hook_.reset();
  EXPECT_FALSE(desktop_->grabbed) << "the destructor uninstalls";
  EXPECT_FALSE(desktop_->watching);
}

TEST_F(DeviceHookTest, MissingPiecesAreHarmless) {
  // No target: the keys are still taken, nothing is sent.
  ASSERT_EQ(hook_->Install(0, kModeKbMacro, nullptr, true, true), 1);
  desktop_->Key(30, true);
  desktop_->Click(RawButton::Left, true);
  EXPECT_TRUE(desktop_->grabbed);

  // No backend and no registration: nothing can be grabbed or sent.
  CDeviceHook bare(nullptr, nullptr);
  EXPECT_EQ(bare.Install(0, kModeSingleKey, &target_, true, false), 0);
  EXPECT_EQ(bare.Install(0, kModeKbMacro, &target_, false, true), 1);
  EXPECT_FALSE(bare.IsWatchingButtons());
  EXPECT_EQ(bare.MessageNumber("WM_HOOK_KEY_SINGLEKEY_MSG"), 0u);
  EXPECT_EQ(bare.Uninstall(), 0);
}

}  // namespace
}  // namespace orvik::hook
