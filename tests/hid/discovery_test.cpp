#include "hid/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "hid/device_ids.h"
#include "hid/hid_device_info.h"
#include "sim/emulated_keyboard.h"
#include "sim/virtual_hid_bus.h"

namespace orvik::hid {
namespace {

using namespace std::chrono_literals;
using Message = std::pair<uint32_t, size_t>;

// Records what the main window would be told; checks the slot it is told
// about is in the state the message says.
class RecordingReceiver : public DiscoveryReceiver {
 public:
  explicit RecordingReceiver(SlotList& slots) : slots_(slots) {}
  void SendDeviceMessage(uint32_t message, size_t slot, const platform::StopEvent&) override {
    SupportedDeviceEntry entry = slots_.Slot(slot);
    EXPECT_EQ(entry.connected, message == MSG_DEVICE_ARRIVAL ? 1 : 0);
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(message, slot);
    cv_.notify_all();
  }
  void PostFirstPassDone() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++firstPassPosts_;
    cv_.notify_all();
  }
  std::vector<Message> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(messages_, {});
  }
  bool WaitFor(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
  }
  int FirstPassPosts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstPassPosts_;
  }

 private:
  SlotList& slots_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
  int firstPassPosts_ = 0;
};

class DiscoveryTest : public ::testing::Test {
 protected:
  DiscoveryTest() : receiver(slots), discovery(slots, receiver, &bus) {}
  sim::VirtualHidBus bus;
  SlotList slots;
  RecordingReceiver receiver;
  DeviceDiscovery discovery;
};

// Rows 2 and 3 are the first B model: command collection, then notifications.
constexpr size_t kCommandSlot = 2;
constexpr size_t kNotifySlot = 3;

TEST(SupportedDevices, TableRows) {
  const auto& table = SupportedDeviceTable();
  for (size_t i = 0; i < table.size(); i += 2) {
    SCOPED_TRACE(i);
    const auto& command = table[i];
    const auto& notify = table[i + 1];
    EXPECT_EQ(command.kind, DeviceKind::Keyboard);
    EXPECT_EQ(command.role, ROLE_COMMAND);
    EXPECT_EQ(command.collectionNumber, 4);
    EXPECT_EQ(command.usagePage, 0xFF1C);
    EXPECT_EQ(command.usage, 0x92);
    EXPECT_EQ(notify.role, ROLE_NOTIFY);
    EXPECT_EQ(notify.collectionNumber, 3);
    EXPECT_EQ(notify.usagePage, 0x000C);
    EXPECT_EQ(notify.usage, 0x0001);
    EXPECT_EQ(notify.productId, command.productId);
    EXPECT_EQ(command.interfaceNumber, 1);
    if (i >= 4) {
      EXPECT_EQ(command.productId, table[i - 2].productId + 3);
    }
  }
}

TEST_F(DiscoveryTest, PlugAndUnplugAKeyboard) {
  sim::EmulatedKeyboard keyboard(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
  keyboard.Plug();
  discovery.RunPass();
  // One arrival per collection, in enumeration order: collection 3 comes
  // before collection 4 in the descriptor.
  EXPECT_EQ(receiver.Take(), (std::vector<Message>{{MSG_DEVICE_ARRIVAL, kNotifySlot},
                                                   {MSG_DEVICE_ARRIVAL, kCommandSlot}}));
  EXPECT_EQ(receiver.FirstPassPosts(), 1);
  EXPECT_EQ(slots.Slot(kCommandSlot).kind, DeviceKind::Keyboard);
  EXPECT_NE(slots.Slot(kCommandSlot).path.find("&col04"), std::string::npos);

  discovery.RunPass();
  EXPECT_TRUE(receiver.Take().empty());

  keyboard.Unplug();
  discovery.RunPass();
  EXPECT_EQ(receiver.Take(), (std::vector<Message>{{MSG_DEVICE_REMOVAL, kCommandSlot},
                                                   {MSG_DEVICE_REMOVAL, kNotifySlot}}));
  EXPECT_TRUE(slots.Slot(kCommandSlot).path.empty());
  EXPECT_EQ(receiver.FirstPassPosts(), 1);
}

TEST_F(DiscoveryTest, ASecondKeyboardOfTheSameModelWaitsForTheFirst) {
  sim::EmulatedKeyboard first(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
  sim::EmulatedKeyboard second(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
  first.Plug();
  discovery.RunPass();
  ASSERT_EQ(receiver.Take().size(), 2u);
  const std::string firstPath = slots.Slot(kCommandSlot).path;

  second.Plug();
  discovery.RunPass();
  EXPECT_TRUE(receiver.Take().empty());

  first.Unplug();
  discovery.RunPass();
  EXPECT_EQ(receiver.Take().size(), 2u);  // the removals
  discovery.RunPass();
  EXPECT_EQ(receiver.Take().size(), 2u);  // now the second one arrives
  EXPECT_NE(slots.Slot(kCommandSlot).path, firstPath);
}

TEST_F(DiscoveryTest, OnlyMatchingCollectionsAreBound) {
  // A supported model whose interface has a single top-level collection:
  // its path carries no "&col", so it has collection number 0.
  struct OneCollection : sim::InterfaceModel {
    void OnOutputReport(const uint8_t*, size_t) override {}
  } model;
  const std::vector<uint8_t> vendorOnly = {
      0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04, 0x15, 0x00, 0x26, 0xFF, 0x00,
      0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
  bus.Plug(KEYBOARD_VID_B, KEYBOARD_PID_B2, 1, {{1, vendorOnly, &model}});
  // A keyboard of an unknown model.
  sim::EmulatedKeyboard unknown(bus, 0x1234, 0x5678, 0x0100);
  unknown.Plug();
  discovery.RunPass();
  EXPECT_TRUE(receiver.Take().empty());
  EXPECT_EQ(receiver.FirstPassPosts(), 1);
}

TEST_F(DiscoveryTest, AFailedEnumerationIsRetriedOnTheNextPass) {
  sim::EmulatedKeyboard keyboard(bus, KEYBOARD_VID_A, KEYBOARD_PID_A, 0x0104);
  keyboard.Plug();
  bus.SetEnumerationBroken(true);
  discovery.RunPass();
  EXPECT_TRUE(receiver.Take().empty());
  EXPECT_EQ(receiver.FirstPassPosts(), 1);  // the window still learns the first pass is over
  bus.SetEnumerationBroken(false);
  discovery.RunPass();
  EXPECT_EQ(receiver.Take(), (std::vector<Message>{{MSG_DEVICE_ARRIVAL, 1},
                                                   {MSG_DEVICE_ARRIVAL, 0}}));
}

// Another device is listed before the keyboard and some members of the set
// cannot be read; the walk goes past them and the keyboard is bound in the
// same pass.
TEST_F(DiscoveryTest, UnreadableMembersDoNotHideTheInterfacesAfterThem) {
  sim::EmulatedKeyboard other(bus, 0x1234, 0x5678, 0x0100);  // four collections, listed first
  sim::EmulatedKeyboard keyboard(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
  other.Plug();
  keyboard.Plug();
  // The keyboard's collections 3 and 4 are members 6 and 7.
  {
    auto set = bus.GetDeviceSet();
    ASSERT_TRUE(set);
    std::string path;
    ASSERT_EQ(set->Member(6, &path), platform::HidEnumStatus::Ok);
    ASSERT_EQ(HidDeviceInfo::ParseProductId(path), KEYBOARD_PID_B1);
    ASSERT_EQ(HidDeviceInfo::ParseCollectionNumber(path), 3);
  }
  const std::vector<std::vector<uint32_t>> failing = {
      {0},           // the very first member
      {1, 2, 3},     // several in a row, the other device's last among them
      {0, 2, 4, 5},  // scattered, up to the keyboard's collections 1 and 2
  };
  for (const auto& members : failing) {
    SCOPED_TRACE(::testing::PrintToString(members));
    bus.SetFailingMembers(members);
    discovery.RunPass();
    EXPECT_EQ(receiver.Take(), (std::vector<Message>{{MSG_DEVICE_ARRIVAL, kNotifySlot},
                                                     {MSG_DEVICE_ARRIVAL, kCommandSlot}}));
    // Free the slots again for the next case.
    ASSERT_TRUE(slots.ReleaseSlot(kCommandSlot));
    ASSERT_TRUE(slots.ReleaseSlot(kNotifySlot));
  }
  EXPECT_EQ(receiver.FirstPassPosts(), 1);
}

TEST_F(DiscoveryTest, ThreadFindsDevicesAndStopsPromptly) {
  discovery.Start();
  sim::EmulatedKeyboard keyboard(bus, KEYBOARD_VID_B, KEYBOARD_PID_B7, 0x0104);
  keyboard.Plug();
  ASSERT_TRUE(receiver.WaitFor(2, 2s));
  keyboard.Unplug();
  ASSERT_TRUE(receiver.WaitFor(4, 2s));
  auto messages = receiver.Take();
  // An unplug that falls between the presence tests of the two slots is
  // seen for the second slot one pass earlier: the order is not fixed here.
  std::vector<Message> removals(messages.begin() + 2, messages.begin() + 4);
  std::sort(removals.begin(), removals.end());
  EXPECT_EQ(removals[0], (Message{MSG_DEVICE_REMOVAL, 14}));
  EXPECT_EQ(removals[1], (Message{MSG_DEVICE_REMOVAL, 15}));

  auto start = std::chrono::steady_clock::now();
  discovery.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_FALSE(discovery.Running());
}

}  // namespace
}  // namespace orvik::hid
