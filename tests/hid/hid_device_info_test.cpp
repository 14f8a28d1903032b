#include "hid/hid_device_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "hid/device_ids.h"
#include "sim/emulated_keyboard.h"

namespace orvik::hid {
namespace {

using namespace std::chrono_literals;

TEST(HidPathParsers, ReadIdentifiersOutOfPaths) {
  struct Case {
    const char* path;
    uint16_t vid, pid, mi, col;
  };
  const Case cases[] = {
      {"hid#vid_3a7f&pid_4010&mi_01&col04#/dev/hidraw3", 0x3A7F, 0x4010, 1, 4},
      // Markers are matched without regard to case.
      {"HID#VID_3A7F&PID_4010&MI_01&COL0A#x", 0x3A7F, 0x4010, 1, 10},
      {"hid#vid_046d&pid_c077#/dev/hidraw0", 0x046D, 0xC077, 0, 0},  // no &mi_, no &col
      {"hid#vid_&pid_zz&mi_&col#x", 0, 0, 0, 0},                      // markers without digits
      {"hid#vid_123456&pid_0001", 0x3456, 0x0001, 0, 0},              // low 16 bits kept
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(HidDeviceInfo::ParseVendorId(c.path), c.vid);
    EXPECT_EQ(HidDeviceInfo::ParseProductId(c.path), c.pid);
    EXPECT_EQ(HidDeviceInfo::ParseInterfaceNumber(c.path), c.mi);
    EXPECT_EQ(HidDeviceInfo::ParseCollectionNumber(c.path), c.col);
  }
}

TEST(HidPathParsers, LongPathsAreNotCut) {
  std::string path = "hid#vid_3a7f&pid_4010&mi_01&col04#" + std::string(400, 'x');
  sim::VirtualHidBus bus;
  HidDeviceInfo info(&bus);
  EXPECT_FALSE(info.OpenInterface(path, true, false, true, false));
  EXPECT_EQ(info.Path(), path);
}

// A platform whose device set answers from a script of member results.
class ScriptedPlatform : public platform::HidPlatform {
 public:
  std::vector<platform::HidEnumStatus> members;  // NoMoreItems after the last
  bool failForever = false;

  std::unique_ptr<platform::HidDeviceSet> GetDeviceSet() override {
    struct Set : platform::HidDeviceSet {
      ScriptedPlatform* owner;
      explicit Set(ScriptedPlatform* o) : owner(o) {}
      platform::HidEnumStatus Member(uint32_t index, std::string* path) override {
        ++owner->calls;
        if (owner->failForever) return platform::HidEnumStatus::Error;
        if (index >= owner->members.size()) return platform::HidEnumStatus::NoMoreItems;
        *path = "hid#vid_0001&pid_0002&mi_00&col" + std::to_string(index + 1) + "#m";
        return owner->members[index];
      }
    };
    return std::make_unique<Set>(this);
  }
  std::unique_ptr<platform::HidHandle> Open(const std::string&, platform::HidOpenMode,
                                            platform::HidOpenStatus*) override {
    return nullptr;
  }
  bool IsPresent(const std::string&) override { return false; }
  uint32_t calls = 0;
};

TEST(HidEnumeration, RoomGrowsByDoubling) {
  struct Case {
    size_t found;
    uint32_t room;
  };
  for (Case c : {Case{0, 8}, Case{7, 8}, Case{8, 16}, Case{9, 16}, Case{17, 32}}) {
    ScriptedPlatform platform;
    platform.members.assign(c.found, platform::HidEnumStatus::Ok);
    HidDeviceInfo info(&platform);
    ASSERT_TRUE(info.EnumerateInterfaces());
    EXPECT_EQ(info.PathCount(), c.found);
    EXPECT_EQ(info.PathRoom(), c.room) << c.found << " interfaces";
  }
}

TEST(HidEnumeration, WalkStopsAtTheEndAndAtAnEmptyEntry) {
  ScriptedPlatform platform;
  using S = platform::HidEnumStatus;
  platform.members = {S::Ok, S::Ok, S::Error, S::Ok};
  HidDeviceInfo info(&platform);
  ASSERT_TRUE(info.EnumerateInterfaces());
  EXPECT_EQ(info.PathCount(), 4u);
  EXPECT_TRUE(info.NextInterfacePath().has_value());
  EXPECT_TRUE(info.NextInterfacePath().has_value());
  EXPECT_FALSE(info.NextInterfacePath().has_value());  // the member that failed

  platform.members = {S::Ok};
  ASSERT_TRUE(info.EnumerateInterfaces());
  EXPECT_TRUE(info.NextInterfacePath().has_value());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(info.NextInterfacePath().has_value());
  info.ReleaseInterfacePaths();
  EXPECT_EQ(info.PathCount(), 0u);
  EXPECT_FALSE(info.NextInterfacePath().has_value());
}

TEST(HidEnumeration, AMemberThatKeepsFailingEndsTheEnumeration) {
  ScriptedPlatform platform;
  platform.failForever = true;
  HidDeviceInfo info(&platform);
  EXPECT_FALSE(info.EnumerateInterfaces());
  EXPECT_EQ(platform.calls, HidDeviceInfo::kMaxFailedMembers);
  EXPECT_EQ(info.PathCount(), 0u);
}

class KeyboardInterfaceTest : public ::testing::Test {
 protected:
  KeyboardInterfaceTest() : keyboard(bus, KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104) {
    keyboard.Plug();
  }
  std::string PathOfCollection(int collection) {
    HidDeviceInfo walker(&bus);
    EXPECT_TRUE(walker.EnumerateInterfaces());
    while (auto path = walker.NextInterfacePath()) {
      if (HidDeviceInfo::ParseCollectionNumber(*path) == collection) return *path;
    }
    return {};
  }
  sim::VirtualHidBus bus;
  sim::EmulatedKeyboard keyboard;
};

TEST_F(KeyboardInterfaceTest, OpenLoadsIdentityAndCapabilities) {
  HidDeviceInfo info(&bus);
  std::string path = PathOfCollection(4);
  ASSERT_TRUE(info.OpenInterface(path, true, true, true, false));
  EXPECT_EQ(info.Attributes().vendorId, KEYBOARD_VID_B);
  EXPECT_EQ(info.Attributes().productId, KEYBOARD_PID_B1);
  EXPECT_EQ(info.Attributes().versionNumber, 0x0104);
  EXPECT_EQ(info.Caps().usagePage, VENDOR_USAGE_PAGE);
  EXPECT_EQ(info.Caps().usage, VENDOR_USAGE);
  EXPECT_EQ(info.Caps().inputReportByteLength, 64);
  EXPECT_EQ(info.Caps().outputReportByteLength, 64);
  EXPECT_EQ(info.InterfaceNumber(), 1u);
  EXPECT_EQ(info.CollectionNumber(), 4u);
  EXPECT_EQ(info.Items(HidReportType::Input).report.size(), 64u);
  info.CloseInterface();
  EXPECT_FALSE(info.IsOpen());
  EXPECT_EQ(info.Preparsed(), nullptr);
  EXPECT_EQ(info.Caps().inputReportByteLength, 0);
}

TEST_F(KeyboardInterfaceTest, NotificationReportsDecodeToTheEventCode) {
  HidDeviceInfo info(&bus);
  ASSERT_TRUE(info.OpenInterface(PathOfCollection(3), true, true, true, false));
  auto& input = info.Items(HidReportType::Input);
  ASSERT_FALSE(input.items.empty());
  keyboard.PressKey(0x21);
  uint32_t got = 0;
  ASSERT_TRUE(info.ReadReport(static_cast<uint32_t>(input.report.size()), &got,
                              input.report.data(), 1000));
  ASSERT_TRUE(HidDeviceInfo::DecodeReport(input.items.data(),
                                          static_cast<uint32_t>(input.items.size()),
                                          input.report.data(), got, HidReportType::Input,
                                          info.Preparsed()));
  const HidReportItem& first = input.items[0];
  EXPECT_FALSE(first.isButton);
  EXPECT_TRUE(first.isSet);
  EXPECT_EQ(first.value, 0x0521u);
}

TEST_F(KeyboardInterfaceTest, ReadTimesOutAndCloseEndsAnUnlimitedRead) {
  HidDeviceInfo info(&bus);
  ASSERT_TRUE(info.OpenInterface(PathOfCollection(4), true, true, true, false));
  uint8_t buffer[64];
  uint32_t got = 99;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(info.ReadReport(64, &got, buffer, 30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(info.ReadPending());

  auto reader = std::async(std::launch::async, [&] {
    uint32_t n = 0;
    return info.ReadReport(64, &n, buffer, kInfiniteTimeout);
  });
  std::this_thread::sleep_for(20ms);
  start = std::chrono::steady_clock::now();
  info.CloseInterface();
  ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_FALSE(info.ReadReport(64, &got, buffer, 10));  // closed
}

// The keyboard's begin-config request: report id 4, checksum 0x0001 (the sum
// of bytes 3-63), command 0x01.
std::vector<uint8_t> BeginConfigRequest() {
  std::vector<uint8_t> request(64, 0);
  request[0] = 0x04;
  request[1] = 0x01;
  request[3] = 0x01;
  return request;
}

TEST_F(KeyboardInterfaceTest, SetOutputReportSendsOnTheControlEndpoint) {
  HidDeviceInfo info(&bus);
  ASSERT_TRUE(info.OpenInterface(PathOfCollection(4), true, true, true, false));
  bus.SetWireLogEnabled(true);
  const std::vector<uint8_t> request = BeginConfigRequest();
  ASSERT_TRUE(info.SetOutputReport(static_cast<uint32_t>(request.size()), request.data()));
  EXPECT_FALSE(info.WritePending());

  // The keyboard took it like any command report and answered.
  EXPECT_TRUE(keyboard.InConfig());
  uint8_t reply[64] = {};
  uint32_t got = 0;
  ASSERT_TRUE(info.ReadReport(sizeof reply, &got, reply, 1000));
  EXPECT_EQ(reply[3], 0x01);

  const auto log = bus.WireLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].direction, sim::WireRecord::Direction::Out);
  EXPECT_EQ(log[0].endpoint, sim::WireRecord::Endpoint::Control);
  EXPECT_EQ(log[0].bytes, request);
}

TEST_F(KeyboardInterfaceTest, SetOutputReportFailsUnlessOpenForWriting) {
  const std::vector<uint8_t> request = BeginConfigRequest();
  const std::string path = PathOfCollection(4);
  struct Case {
    const char* name;
    bool open;
    bool write;
    bool abort;
    bool closeAgain;
    uint32_t length;
  };
  const Case cases[] = {
      {"never opened", false, false, false, false, 64},
      {"closed again", true, true, false, true, 64},
      {"aborted", true, true, true, false, 64},
      {"opened read-only", true, false, false, false, 64},
      {"not the whole output report", true, true, false, false, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HidDeviceInfo info(&bus);
    if (c.open) {
      ASSERT_TRUE(info.OpenInterface(path, true, c.write, true, false));
    }
    if (c.abort) info.AbortTransfers();
    if (c.closeAgain) info.CloseInterface();
    EXPECT_FALSE(info.SetOutputReport(c.length, request.data()));
  }
  EXPECT_EQ(keyboard.CommandReportsSeen(), 0);
  EXPECT_FALSE(keyboard.InConfig());
}

TEST_F(KeyboardInterfaceTest, UnplugEndsAWaitingReadAtOnce) {
  HidDeviceInfo info(&bus);
  ASSERT_TRUE(info.OpenInterface(PathOfCollection(4), true, true, true, false));
  uint8_t buffer[64];
  auto reader = std::async(std::launch::async, [&] {
    uint32_t n = 0;
    return info.ReadReport(64, &n, buffer, kInfiniteTimeout);
  });
  std::this_thread::sleep_for(20ms);
  keyboard.Unplug();
  ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  const std::string path = info.Path();
  EXPECT_FALSE(info.OpenInterface(path, true, true, true, false));
}

}  // namespace
}  // namespace orvik::hid
