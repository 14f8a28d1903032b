// The shared firmware as a new kind uses it: a device with a memory map of
// its own, a command of its own and reports that are not commands. The
// keyboard's tests cover the shared commands and the faults in full.
#include "sim/emulated_device.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/emulated_keyboard.h"
#include "tests/sim/command_frames.h"

namespace orvik::sim {
namespace {

using platform::HidIoStatus;
using platform::HidOpenMode;
using testing::Frame;
using testing::Request;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kReadBlob = 0x30, kWriteBlob = 0x31, kAnswer = 0x40;
constexpr uint8_t kOk = 0x00, kOutOfRange = 0xFE, kFailed = 0xFF;

// A kind of its own: a 100-byte memory read by 0x30 and written by 0x31, a
// command 0x40 that answers 0x5A, and LED reports (id 0xFF) it keeps.
class TinyDevice : public EmulatedDevice {
 public:
  explicit TinyDevice(VirtualHidBus& bus)
      : EmulatedDevice(bus, 0x3A7E, 0x0101, 0x0100, TinyFace(),
                       ProfileBlocks(64, 16, 3, kFactory)) {
    blob_ = AddMemory(Bytes(100, 0x11), "blob");
    const MemoryCommand map[] = {{kReadBlob, Access::Read, blob_},
                                 {kWriteBlob, Access::Write, blob_}};
    MapCommands(map);
  }
  ~TinyDevice() override { Unplug(); }

  Bytes Blob() const { return Memory(blob_); }
  std::vector<Bytes> LedReports() const {
    const auto lock = Lock();
    return leds_;
  }

 protected:
  std::optional<uint8_t> ExecuteOwn(uint8_t command, size_t, size_t, const uint8_t*,
                                    uint8_t* data) override {
    if (command != kAnswer) return std::nullopt;
    data[0] = 0x5A;
    return kOk;
  }
  void OnOtherReport(const uint8_t* report, size_t length) override {
    const auto lock = Lock();
    leds_.emplace_back(report, report + length);
  }

 private:
  static constexpr FactoryByte kFactory[] = {{1, 7}, {15, 9}, {16, 0xEE}};
  static Face TinyFace() {
    Face face;
    face.kind = "tiny";
    face.interfaceNumber = 1;
    face.reportDescriptor = EmulatedKeyboard::ReportDescriptor();
    face.notifyReportId = 3;
    return face;
  }

  MemoryId blob_ = 0;
  std::vector<Bytes> leds_;
};

class TinyDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.Plug();
    command = bus.Open(
        "hid#vid_3a7e&pid_0101&mi_01&col04#sim/" + std::to_string(device.DeviceId()) + "/1",
        HidOpenMode{true, true, false});
    ASSERT_TRUE(command);
  }

  std::optional<Frame> Exchange(const Frame& request) {
    size_t n = 0;
    if (command->Write(request.data(), request.size(), &n, 1000) != HidIoStatus::Ok) {
      return std::nullopt;
    }
    Frame reply{};
    if (command->Read(reply.data(), reply.size(), &n, 2000) != HidIoStatus::Ok) return std::nullopt;
    return reply;
  }

  VirtualHidBus bus;
  TinyDevice device{bus};
  std::unique_ptr<platform::HidHandle> command;
};

TEST_F(TinyDeviceTest, ItsMemoryMapAndItsOwnCommandAnswerBesideTheSharedOnes) {
  struct Case {
    const char* name;
    Frame request;
    uint8_t status;
    Bytes data;  // reply bytes from 8 on
  };
  const Case cases[] = {
      {"own read", Request(kReadBlob, 3, 97), kOk, {0x11, 0x11, 0x11}},
      {"own write", Request(kWriteBlob, 2, 98, {1, 2}), kOk, {}},
      {"read what was written", Request(kReadBlob, 3, 97), kOk, {0x11, 1, 2}},
      {"beyond its end", Request(kWriteBlob, 2, 99, {3, 3}), kOutOfRange, {}},
      {"own command", Request(kAnswer), kOk, {0x5A}},
      {"shared: parameters", Request(0x05, 3, 15), kOk, {9, 0xEE, 7}},
      {"shared: link", Request(0xAA), kOk, {0xFF}},
      {"a keyboard's command it does not have", Request(0x07, 3, 0), kFailed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = Exchange(c.request);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[3], c.request[3]);
    EXPECT_EQ((*reply)[7], c.status);
    EXPECT_EQ(Bytes(reply->begin() + 8, reply->begin() + 8 + static_cast<long>(c.data.size())),
              c.data);
  }
  EXPECT_EQ(device.Blob()[98], 1);
  EXPECT_EQ(device.Blob()[99], 2);
  // Profile p's block at p x 16, from the kind's factory table.
  const Bytes params = device.ParamMemory();
  for (size_t p = 0; p < 3; ++p) EXPECT_EQ(params[p * 16 + 1], 7) << p;
  EXPECT_EQ(params[16 + 0], 0xEE);  // profile 0's byte 16 lies in profile 1's block
  const auto dumped = device.DumpedMemories();
  ASSERT_EQ(dumped.size(), 2u);
  EXPECT_EQ(dumped[0].first, "params");
  EXPECT_EQ(dumped[1], std::make_pair(std::string("blob"), device.Blob()));
}

TEST_F(TinyDeviceTest, FaultsApplyToItsOwnCommandsAndOtherReportsGoToIt) {
  device.StatusOn(1, 0xFE);
  auto reply = Exchange(Request(kWriteBlob, 1, 0, {0x77}));
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[7], kOutOfRange);
  EXPECT_EQ(device.Blob()[0], 0x11) << "refused: nothing stored";

  // An LED report with an id of its own is no command: no reply, no count.
  Bytes led(64, 0);
  led[0] = 0xFF;
  led[2] = 0xAA;
  ASSERT_EQ(command->SetOutputReport(led.data(), led.size()), HidIoStatus::Ok);
  EXPECT_EQ(device.LedReports(), std::vector<Bytes>{led});
  EXPECT_EQ(device.CommandReportsSeen(), 1);
}

}  // namespace
}  // namespace orvik::sim
