// The registrations of the device kinds: what holds them together, and the
// lookups every layer makes by kind.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kinds/device_kinds.h"

namespace orvik::kinds {
namespace {

// Each array holds one model; the third value differs in every array, and the fifth is the option
// row that model takes: 0, 1 or 2, or -1 for a receiver with none. The cases below pair these rows
// with kinds.
constexpr std::array<DeviceModel, 1> kRow0{{{"", 1, 1, 0, 0, -1}}};
constexpr std::array<DeviceModel, 1> kRow1{{{"", 1, 2, 0, 1, -1}}};
constexpr std::array<DeviceModel, 1> kRow2{{{"", 1, 3, 0, 2, -1}}};
constexpr std::array<DeviceModel, 1> kOwnRowReceiver{{{"", 1, 4, 0, 1, -1}}};
constexpr std::array<DeviceModel, 1> kReceiver{{{"", 1, 5, 0, -1, -1}}};

// Starts from a copy of kKeyboardKind, so every field not set here keeps a real registration's
// value. The receiver kind is cleared, so a case only has a receiver where it sets one.
KindRegistration Kind(DeviceKind kind, const char* name, std::span<const DeviceModel> models) {
  KindRegistration r = kKeyboardKind;
  r.kind = kind;
  r.kindName = name;
  r.models = models;
  r.receiverKind = DeviceKind::None;
  return r;
}

TEST(KindRegistrations, FaultsThatWouldMakeAKindVanishOrTwoCollideAreFound) {
  // The shipped table itself must show no fault; RegistrationFault answers nullptr when all rules
  // hold.
  EXPECT_EQ(RegistrationFault(kDeviceKinds), nullptr);

  const KindRegistration keyboard = Kind(DeviceKind::Keyboard, "keyboard", kRow0);
  const KindRegistration pad = Kind(DeviceKind::MousePad, "MousePad", kRow1);
  const KindRegistration padOnRow0 = Kind(DeviceKind::MousePad, "MousePad", kRow0);
  const KindRegistration padOnRow2 = Kind(DeviceKind::MousePad, "MousePad", kRow2);
  const KindRegistration secondKeyboard = Kind(DeviceKind::Keyboard, "keyboard2", kRow1);
  const KindRegistration padNamedKeyboard = Kind(DeviceKind::MousePad, "keyboard", kRow1);
  const KindRegistration receiverKind = Kind(DeviceKind::WirelessMouse, "mouse", kRow1);
  // Receivers are set but the receiver kind stays None; this combination is a fault.
  KindRegistration receiversWithoutKind = Kind(DeviceKind::Mouse, "mouse", kRow1);
  receiversWithoutKind.receivers = kReceiver;
  // Same receiver kind as the good mouse below, but its receiver model takes option row 1, the
  // mouse's own row.
  KindRegistration receiverWithRow = Kind(DeviceKind::Mouse, "mouse", kRow1);
  receiverWithRow.receiverKind = DeviceKind::WirelessMouse;
  receiverWithRow.receivers = kOwnRowReceiver;
  KindRegistration mouse = Kind(DeviceKind::Mouse, "mouse", kRow1);
  mouse.receiverKind = DeviceKind::WirelessMouse;
  mouse.receivers = kReceiver;

  struct Case {
    const char* what;
    std::vector<const KindRegistration*> kinds;
    bool fault;
  };
  // Every fault case changes one thing from one of the two good cases. For example, padOnRow2
  // leaves row 1 empty between rows 0 and 2.
  const Case cases[] = {
      {"two kinds on their own rows", {&keyboard, &pad}, false},
      {"a mouse with its receiver", {&keyboard, &mouse}, false},
      {"two models on one option row", {&keyboard, &padOnRow0}, true},
      {"an option row no model takes", {&keyboard, &padOnRow2}, true},
      {"a kind registered twice", {&keyboard, &secondKeyboard}, true},
      {"a kind name used twice", {&keyboard, &padNamedKeyboard}, true},
      {"a receiver's kind registered as a kind", {&keyboard, &receiverKind}, true},
      {"receivers without a receiver kind", {&keyboard, &receiversWithoutKind}, true},
      {"a receiver with a bar item of its own", {&keyboard, &receiverWithRow}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* fault = RegistrationFault(c.kinds);
    // Only whether a fault is found is checked, not its text. The text is printed on a mismatch,
    // or nothing when there is none.
    EXPECT_EQ(fault != nullptr, c.fault) << (fault ? fault : "");
  }
}

// Every number a table, a profile or another program may carry: the
// receiver's kind finds the mouse; numbers without a registration find
// nothing (their rows are ignored, their profiles taken by no kind).
TEST(KindRegistrations, EveryKindNumberFindsItsRegistrationOrNone) {
  struct Case {
    int number;
    const KindRegistration* registration;
    const char* name;
  };
  // Numbers 4 and 5 have names but no registration. The wireless mouse, 6, resolves to kMouseKind.
  // 8 and 0xFFFF have no enumerator name, so ToString gives "unknown".
  const Case cases[] = {
      {0, nullptr, "none"},
      {1, &kKeyboardKind, "keyboard"},
      {2, &kMouseKind, "mouse"},
      {3, &kMousePadKind, "mouse pad"},
      {4, nullptr, "second headset"},
      {5, nullptr, "hub"},
      {6, &kMouseKind, "wireless mouse"},
      {7, &kHeadsetKind, "headset"},
      {8, nullptr, "unknown"},
      {0xFFFF, nullptr, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Casts numbers the enum may not name, as a profile or table can carry them.
    const auto kind = static_cast<DeviceKind>(c.number);
    EXPECT_EQ(FindKind(kind), c.registration);
    EXPECT_EQ(std::string(ToString(kind)), c.name);
  }
}

// A mouse through its receiver can do what the mouse can; a kind without a
// registration can do nothing.
TEST(KindRegistrations, CapabilitiesFollowTheKindOfTheDeviceObject) {
  // The wireless mouse has no registration of its own, so its capabilities come from kMouseKind.
  // Hub, with no registration, has none.
  EXPECT_EQ(HasCapability(DeviceKind::WirelessMouse, kRecoil), HasCapability(DeviceKind::Mouse, kRecoil));
  EXPECT_TRUE(HasCapability(DeviceKind::WirelessMouse, kRecoil));
  EXPECT_FALSE(HasCapability(DeviceKind::Hub, kKeys));
  EXPECT_FALSE(HasCapability(DeviceKind::None, kKeys));
}

}  // namespace
}  // namespace orvik::kinds
