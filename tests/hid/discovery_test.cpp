#include "hid/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hid/device_ids.h"
#include "hid/hid_device_info.h"
#include "platform/debug_log.h"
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
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++firstPassPosts_;
      hook = std::move(onFirstPass_);
      cv_.notify_all();
    }
    if (hook) hook();
  }
  void PostAccessRefused(bool refused) override {
    std::lock_guard<std::mutex> lock(mutex_);
    accessPosts_.push_back(refused);
    cv_.notify_all();
  }
  std::vector<Message> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(messages_, {});
  }
  std::vector<bool> TakeAccessPosts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(accessPosts_, {});
  }
  bool WaitFor(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
  }
  bool WaitForFirstPass(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return firstPassPosts_ > 0; });
  }
  bool WaitForAccessPosts(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return accessPosts_.size() >= count; });
  }
  int FirstPassPosts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstPassPosts_;
  }
  // Runs on the discovery thread at the end of the first pass's listing,
  // before the pass is over.
  void OnFirstPass(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onFirstPass_ = std::move(hook);
  }

 private:
  SlotList& slots_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
  std::vector<bool> accessPosts_;
  int firstPassPosts_ = 0;
  std::function<void()> onFirstPass_;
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
  // The pass that frees the slots asks for another at once: nothing else
  // would change to bring it while the second keyboard waits.
  EXPECT_TRUE(discovery.RunPass().slotFreed);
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
  EXPECT_TRUE(discovery.RunPass().lookAgain);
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

// ---- passes on change ----

// Lines that reach the debug log's sink (notices: the debug log is off),
// for the span of a test.
class NoticeRecorder {
 public:
  NoticeRecorder() {
    platform::SetDebugSink([this](platform::LogCategory, std::string_view line) {
      lines_.emplace_back(line);  // under the log's own lock
    });
  }
  ~NoticeRecorder() { platform::SetDebugSink(nullptr); }
  // Call once the threads that log are joined.
  size_t Count(std::string_view part) const {
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
      return l.find(part) != std::string::npos;
    }));
  }

 private:
  std::vector<std::string> lines_;
};

TEST_F(DiscoveryTest, PassesRunOnPlugAndUnplugOnly) {
  sim::EmulatedKeyboard keyboard(bus, KEYBOARD_VID_B, KEYBOARD_PID_B2, 0x0104);
  discovery.Start();
  ASSERT_TRUE(receiver.WaitForFirstPass(2s));
  // Several poll intervals in which nothing changes: no listing.
  std::this_thread::sleep_for(3 * DeviceDiscovery::kPollInterval);
  EXPECT_EQ(bus.Enumerations(), 1);

  keyboard.Plug();
  ASSERT_TRUE(receiver.WaitFor(2, 2s));
  std::this_thread::sleep_for(3 * DeviceDiscovery::kPollInterval);
  EXPECT_EQ(bus.Enumerations(), 2);

  keyboard.Unplug();
  ASSERT_TRUE(receiver.WaitFor(4, 2s));
  std::this_thread::sleep_for(3 * DeviceDiscovery::kPollInterval);
  // The removal's pass and the one after the freed slots.
  EXPECT_EQ(bus.Enumerations(), 4);
  auto messages = receiver.Take();
  std::sort(messages.begin() + 2, messages.end());
  EXPECT_EQ(messages, (std::vector<Message>{{MSG_DEVICE_ARRIVAL, 5},
                                            {MSG_DEVICE_ARRIVAL, 4},
                                            {MSG_DEVICE_REMOVAL, 4},
                                            {MSG_DEVICE_REMOVAL, 5}}));
}

TEST_F(DiscoveryTest, AKeyboardWaitingForItsSlotsIsBoundWhenTheyAreFreed) {
  sim::EmulatedKeyboard first(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
  sim::EmulatedKeyboard second(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
  first.Plug();
  second.Plug();
  discovery.Start();
  ASSERT_TRUE(receiver.WaitFor(2, 2s));
  const std::string firstPath = slots.Slot(kCommandSlot).path;
  // Nothing changes after the first one's removal: the second is bound all
  // the same.
  first.Unplug();
  ASSERT_TRUE(receiver.WaitFor(6, 2s));
  EXPECT_NE(slots.Slot(kCommandSlot).path, firstPath);
  EXPECT_EQ(slots.Slot(kCommandSlot).connected, 1);
}

TEST_F(DiscoveryTest, AStopWakesTheWaitAtOnce) {
  discovery.Start();
  ASSERT_TRUE(receiver.WaitForFirstPass(2s));
  std::this_thread::sleep_for(50ms);  // into its wait, which has no end of its own
  auto stopped = std::async(std::launch::async, [&] { discovery.Stop(); });
  const bool woken = stopped.wait_for(2s) == std::future_status::ready;
  if (!woken) {
    // A change ends the wait, so that the test can end.
    sim::EmulatedKeyboard keyboard(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
    keyboard.Plug();
    stopped.wait();
  }
  ASSERT_TRUE(woken) << "the stop did not wake the discovery thread";
  EXPECT_FALSE(discovery.Running());
}

TEST_F(DiscoveryTest, AChangeDuringAPassIsNotLost) {
  sim::EmulatedKeyboard keyboard(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
  // Plugged once the first pass has listed the interfaces, before the
  // thread waits: only the change it left behind brings the next pass.
  receiver.OnFirstPass([&] { keyboard.Plug(); });
  discovery.Start();
  EXPECT_TRUE(receiver.WaitFor(2, 2s));
  EXPECT_EQ(bus.Enumerations(), 2);
}

TEST_F(DiscoveryTest, WithoutDeviceEventsItLooksEveryPollInterval) {
  struct Case {
    const char* what;
    bool brokenAtStart;  // else the events stop once the thread waits on them
    const char* notice;
  };
  const Case cases[] = {
      {"no events at all", true, "change events are turned off"},
      {"events stop", false, "the device events stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::VirtualHidBus ownBus;
    SlotList ownSlots;
    RecordingReceiver ownReceiver(ownSlots);
    sim::EmulatedKeyboard keyboard(ownBus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
    NoticeRecorder notices;
    {
      DeviceDiscovery d(ownSlots, ownReceiver, &ownBus);
      ownBus.SetChangeWatchBroken(c.brokenAtStart);
      d.Start();
      ASSERT_TRUE(ownReceiver.WaitForFirstPass(2s));
      ownBus.SetChangeWatchBroken(true);
      const int before = ownBus.Enumerations();
      std::this_thread::sleep_for(5 * DeviceDiscovery::kPollInterval);
      EXPECT_GE(ownBus.Enumerations() - before, 3);  // it looks on its own
      keyboard.Plug();
      EXPECT_TRUE(ownReceiver.WaitFor(2, 2s));
      d.Stop();
    }
    EXPECT_EQ(notices.Count(c.notice), 1u);  // once, whatever the passes since
  }
}

// ---- access refused ----

// Two keyboards of one model: the first one's nodes refuse to be opened.
// The notice stays while it is there and refused, and ends when it is
// opened, when it goes, or when the other one takes the slots it could use.
TEST_F(DiscoveryTest, ADeviceThatRefusesAccessIsReportedUntilItIsOpenedOrGone) {
  struct Case {
    const char* what;
    std::function<void(sim::EmulatedKeyboard& refused, sim::EmulatedKeyboard& other)> end;
    size_t arrivals;
  };
  const Case cases[] = {
      {"access granted", [](auto& refused, auto&) { refused.SetAccessRefused(false); }, 2},
      {"unplugged", [](auto& refused, auto&) { refused.Unplug(); }, 0},
      {"the other took its slots", [](auto&, auto& other) { other.Plug(); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NoticeRecorder notices;
    SlotList ownSlots;
    RecordingReceiver ownReceiver(ownSlots);
    DeviceDiscovery d(ownSlots, ownReceiver, &bus);
    sim::EmulatedKeyboard refused(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
    sim::EmulatedKeyboard other(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
    refused.SetAccessRefused(true);
    refused.Plug();
    EXPECT_TRUE(d.RunPass().lookAgain);
    EXPECT_TRUE(d.RunPass().lookAgain);
    EXPECT_TRUE(ownReceiver.Take().empty());
    EXPECT_EQ(ownReceiver.TakeAccessPosts(), std::vector<bool>{true});  // once, not every pass
    EXPECT_EQ(ownReceiver.FirstPassPosts(), 1);

    c.end(refused, other);
    (void)d.RunPass();
    EXPECT_FALSE(d.RunPass().lookAgain);
    EXPECT_EQ(ownReceiver.Take().size(), c.arrivals);
    EXPECT_EQ(ownReceiver.TakeAccessPosts(), std::vector<bool>{false});
    // Always written (the debug log is off), once for the node.
    EXPECT_EQ(notices.Count("permission denied"), 1u);
  }
}

// A node that udev announced before it could be opened, and whose access
// then changes without an event of its own, is found by looking again.
TEST_F(DiscoveryTest, ACollectionThatCannotBeOpenedYetIsTriedAgain) {
  sim::EmulatedKeyboard keyboard(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104);
  keyboard.SetAccessRefused(true);
  discovery.Start();
  ASSERT_TRUE(receiver.WaitForFirstPass(2s));
  keyboard.Plug();
  ASSERT_TRUE(receiver.WaitForAccessPosts(1, 2s));
  bus.SetAccessRefused(keyboard.DeviceId(), false, /*announce=*/false);
  EXPECT_TRUE(receiver.WaitFor(2, 5s));
  // Told once the pass's listing is over, after the arrivals.
  EXPECT_TRUE(receiver.WaitForAccessPosts(2, 2s));
  EXPECT_EQ(receiver.TakeAccessPosts(), (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace orvik::hid
