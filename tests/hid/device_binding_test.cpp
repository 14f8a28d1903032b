// Arrival and removal on the virtual bus with discovery stepping its passes:
// a mouse reached by cable and through its wireless receiver (a paired test
// table; the shipped table pairs nothing yet) and a keyboard beside it.
#include "hid/device_binding.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid/device_ids.h"
#include "hid/hid_device_info.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"

namespace orvik::hid {
namespace {

constexpr uint16_t kVid = 0x3A7E;
constexpr uint16_t kCablePid = 0x0300;
constexpr uint16_t kReceiverPid = 0x0301;
enum Row : uint16_t {
  kCable = 0,
  kCableNotify = 1,
  kReceiver = 2,
  kReceiverNotify = 3,
  kKeyboard = 4
};

SupportedDeviceEntry MakeRow(uint16_t pid, DeviceKind kind, uint16_t role) {
  SupportedDeviceEntry e;
  e.vendorId = kVid;
  e.productId = pid;
  e.interfaceNumber = KEYBOARD_INTERFACE;
  e.kind = kind;
  e.role = role;
  const bool command = role == ROLE_COMMAND;
  e.collectionNumber = command ? KEYBOARD_COMMAND_COLLECTION : KEYBOARD_NOTIFY_COLLECTION;
  e.usagePage = command ? VENDOR_USAGE_PAGE : CONSUMER_USAGE_PAGE;
  e.usage = command ? VENDOR_USAGE : CONSUMER_USAGE;
  return e;
}

std::vector<SupportedDeviceEntry> PairedTable() {
  std::vector<SupportedDeviceEntry> table = {
      MakeRow(kCablePid, DeviceKind::Mouse, ROLE_COMMAND),
      MakeRow(kCablePid, DeviceKind::Mouse, ROLE_NOTIFY),
      MakeRow(kReceiverPid, DeviceKind::WirelessMouse, ROLE_COMMAND),
      MakeRow(kReceiverPid, DeviceKind::WirelessMouse, ROLE_NOTIFY),
      MakeRow(KEYBOARD_PID_A, DeviceKind::Keyboard, ROLE_COMMAND),
      MakeRow(KEYBOARD_PID_A, DeviceKind::Keyboard, ROLE_NOTIFY),
  };
  table[kCable].paired = 1;
  table[kCable].partnerIndex = kReceiver;
  table[kReceiver].paired = 1;
  table[kReceiver].partnerIndex = kCable;
  return table;
}

// A device object as far as binding sees it.
class FakeDevice : public BindableDevice {
 public:
  FakeDevice(platform::HidPlatform& bus, const SupportedDeviceEntry& identity)
      : entry_(identity), comm_(&bus), notify_(&bus) {}
  const SupportedDeviceEntry& GetDeviceEntry() const override { return entry_; }
  void SetDeviceEntry(const SupportedDeviceEntry& entry) override { entry_ = entry; }
  CDeviceComm& Comm() override { return comm_; }
  bool AttachNotify(const std::string& path) override {
    if (IsNotifyAttached()) return true;
    return notify_.OpenInterface(path, true, true, true, false);
  }
  void DetachNotify() override { notify_.CloseInterface(); }
  bool IsNotifyAttached() const override { return notify_.IsOpen(); }
  // The product id of the attached notification collection; 0 when none.
  uint16_t NotifyProduct() const {
    return notify_.IsOpen() ? HidDeviceInfo::ParseProductId(notify_.Path()) : 0;
  }

 private:
  SupportedDeviceEntry entry_;
  CDeviceComm comm_;
  HidDeviceInfo notify_;
};

class BindingTest : public ::testing::Test, public DiscoveryReceiver {
 protected:
  BindingTest()
      : slots_(PairedTable()),
        discovery_(slots_, *this, &bus_),
        cable_(bus_, kVid, kCablePid, 0x0100),
        receiver_(bus_, kVid, kReceiverPid, 0x0100),
        keyboard_(bus_, kVid, KEYBOARD_PID_A, 0x0100),
        mouse_(bus_, PairedTable()[kCable]),
        kbd_(bus_, PairedTable()[kKeyboard]),
        devices_{&mouse_, &kbd_} {}

  void SendDeviceMessage(uint32_t message, size_t slot, const platform::StopEvent&) override {
    const BindOutcome outcome = message == MSG_DEVICE_ARRIVAL ? BindArrival(slots_, devices_, slot)
                                                              : BindRemoval(slots_, devices_, slot);
    if (outcome.action != BindAction::None) actions_.push_back(outcome.action);
  }
  void PostFirstPassDone() override {}
  void PostAccessRefused(bool) override {}

  // One discovery pass; the actions it led to.
  std::vector<BindAction> Pass() {
    actions_.clear();
    discovery_.RunPass();
    return actions_;
  }

  // Whether the mouse's channel reaches the emulated device given.
  bool ChannelReaches(sim::EmulatedKeyboard& device) {
    const int before = device.CommandReportsSeen();
    return mouse_.Comm().BeginConfig() == COMM_OK && device.CommandReportsSeen() == before + 1 &&
           mouse_.Comm().EndConfig(1) == COMM_OK;
  }

  sim::VirtualHidBus bus_;
  SlotList slots_;
  DeviceDiscovery discovery_;
  sim::EmulatedKeyboard cable_;     // the mouse as its cable shows it
  sim::EmulatedKeyboard receiver_;  // its wireless receiver
  sim::EmulatedKeyboard keyboard_;
  FakeDevice mouse_;
  FakeDevice kbd_;
  std::vector<BindableDevice*> devices_;
  std::vector<BindAction> actions_;
};

using A = BindAction;

TEST_F(BindingTest, AMouseMovesBetweenCableAndReceiverAndPrefersTheCable) {
  keyboard_.Plug();
  EXPECT_EQ(Pass(), (std::vector<A>{A::NotifyAttached, A::CommandOpened}));

  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<A> actions;
    bool open;
    uint16_t identity;  // product id of the row the mouse is bound by
    uint16_t notify;    // product id of its notification collection, 0: none
  };
  const Step steps[] = {
      // Alone, the receiver binds the mouse (its notification collection
      // came first and is attached once the channel opens).
      {"receiver in",
       [&] { receiver_.Plug(); },
       {A::CommandOpened},
       true,
       kReceiverPid,
       kReceiverPid},
      {"cable in", [&] { cable_.Plug(); }, {A::SwitchedOver}, true, kCablePid, kCablePid},
      {"receiver out", [&] { receiver_.Unplug(); }, {}, true, kCablePid, kCablePid},
      {"receiver in again", [&] { receiver_.Plug(); }, {}, true, kCablePid, kCablePid},
      {"cable out", [&] { cable_.Unplug(); }, {A::SwitchedOver}, true, kReceiverPid, kReceiverPid},
      {"cable in again", [&] { cable_.Plug(); }, {A::SwitchedOver}, true, kCablePid, kCablePid},
      {"cable out again",
       [&] { cable_.Unplug(); },
       {A::SwitchedOver},
       true,
       kReceiverPid,
       kReceiverPid},
      {"receiver out",
       [&] { receiver_.Unplug(); },
       {A::CommandClosed, A::NotifyDetached},
       false,
       kReceiverPid,
       0},
      // Last bound by the receiver's row, the mouse is found through the
      // pair; its cable's notification collection is attached with it.
      {"cable in alone", [&] { cable_.Plug(); }, {A::CommandOpened}, true, kCablePid, kCablePid},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(Pass(), step.actions);
    EXPECT_EQ(mouse_.Comm().IsOpen(), step.open);
    EXPECT_EQ(mouse_.GetDeviceEntry().productId, step.identity);
    EXPECT_EQ(mouse_.NotifyProduct(), step.notify);
    if (step.open) {
      const bool wireless = step.identity == kReceiverPid;
      EXPECT_EQ(mouse_.Comm().IsWireless(), wireless);
      EXPECT_EQ(mouse_.GetDeviceEntry().kind, wireless ? DeviceKind::WirelessMouse : DeviceKind::Mouse);
      EXPECT_TRUE(ChannelReaches(wireless ? receiver_ : cable_));
    }
    // The keyboard beside it is never touched.
    EXPECT_TRUE(kbd_.Comm().IsOpen());
    EXPECT_TRUE(kbd_.IsNotifyAttached());
  }
}

TEST_F(BindingTest, AKeyboardComesAndGoesWithItsTwoCollections) {
  keyboard_.Plug();
  EXPECT_EQ(Pass(), (std::vector<A>{A::NotifyAttached, A::CommandOpened}));
  EXPECT_TRUE(kbd_.Comm().IsOpen());
  EXPECT_FALSE(kbd_.Comm().IsWireless());
  keyboard_.Unplug();
  EXPECT_EQ(Pass(), (std::vector<A>{A::CommandClosed, A::NotifyDetached}));
  EXPECT_FALSE(kbd_.Comm().IsOpen());
  EXPECT_FALSE(kbd_.IsNotifyAttached());
  EXPECT_FALSE(mouse_.Comm().IsOpen());
}

}  // namespace
}  // namespace orvik::hid
