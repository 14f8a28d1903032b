#include "sim/emulated_keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "devices/keyboard_key_table.h"
#include "platform/hid_descriptor.h"
#include "tests/sim/command_frames.h"

namespace orvik::sim {
namespace {

using platform::HidIoStatus;
using platform::HidOpenMode;
using platform::HidReportType;
using namespace std::chrono_literals;
using testing::Frame;
using testing::Request;
using testing::SumOf;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kVid = 0x3A7E;
constexpr uint16_t kPid = 0x0101;
constexpr uint16_t kVersion = 0x0105;

// Wire codes, spelled out here as the host sends them.
constexpr uint8_t kBegin = 0x01, kEnd = 0x02, kInfo = 0x03, kReadParams = 0x05, kWriteParams = 0x06,
                  kReadKeys = 0x07, kWriteKeys = 0x09, kWritePage = 0x0B, kLiveFrame = 0x12,
                  kWriteMacros = 0x15, kPower = 0x1A, kLedMap = 0x1B, kLiveOn = 0x1C, kLink = 0xAA;
constexpr uint8_t kOk = 0x00, kOutOfRange = 0xFE, kFailed = 0xFF;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i);
  return b;
}

std::string PathOf(int deviceId, int collection) {
  return "hid#vid_3a7e&pid_0101&mi_01&col0" + std::to_string(collection) + "#sim/" +
         std::to_string(deviceId) + "/1";
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keyboard.Plug();
    ASSERT_TRUE(keyboard.IsPlugged());
    OpenHandles();
  }

  void OpenHandles() {
    command = bus.Open(PathOf(keyboard.DeviceId(), 4), HidOpenMode{true, true, false});
    notify = bus.Open(PathOf(keyboard.DeviceId(), 3), HidOpenMode{true, false, false});
    ASSERT_TRUE(command);
    ASSERT_TRUE(notify);
  }

  void Send(const Frame& request) {
    size_t n = 0;
    ASSERT_EQ(command->Write(request.data(), request.size(), &n, 1000), HidIoStatus::Ok);
  }

  // The next reply on the command collection, if one comes within the time.
  std::optional<Frame> Receive(int timeoutMs = 2000) {
    Frame reply{};
    size_t n = 0;
    if (command->Read(reply.data(), reply.size(), &n, timeoutMs) != HidIoStatus::Ok) {
      return std::nullopt;
    }
    EXPECT_EQ(n, reply.size());
    return reply;
  }

  std::optional<Frame> Exchange(const Frame& request) {
    Send(request);
    return Receive();
  }

  uint8_t StatusOf(const Frame& request) {
    auto reply = Exchange(request);
    EXPECT_TRUE(reply);
    return reply ? (*reply)[7] : 0xEE;
  }

  // Reads a whole memory area in 56-byte chunks.
  Bytes ReadAll(uint8_t cmd, size_t size) {
    Bytes all;
    for (size_t offset = 0; offset < size; offset += 56) {
      const size_t len = std::min<size_t>(56, size - offset);
      auto reply = Exchange(Request(cmd, len, offset));
      if (!reply || (*reply)[7] != kOk) {
        ADD_FAILURE() << "chunk at " << offset;
        return {};
      }
      all.insert(all.end(), reply->begin() + 8, reply->begin() + 8 + static_cast<long>(len));
    }
    return all;
  }

  VirtualHidBus bus;
  EmulatedKeyboard keyboard{bus, kVid, kPid, kVersion};
  std::unique_ptr<platform::HidHandle> command;
  std::unique_ptr<platform::HidHandle> notify;
};

// ---- The fault list of the command line ----

TEST(CommandFaultList, ReadsEveryKindAndRefusesWhatItCannotRead) {
  using Kind = CommandFault::Kind;
  struct Good {
    const char* text;
    Kind kind;
    int command;
    int nth;
    uint8_t status;
    int delayMs;
  };
  const Good good[] = {
      {"drop-reply=0x03", Kind::DropReply, 0x03, 1, 0xFF, 0},
      {"drop-reply=0x03:2", Kind::DropReply, 0x03, 2, 0xFF, 0},
      {"late-reply=0x05:1300ms", Kind::LateReply, 0x05, 1, 0xFF, 1300},
      {"late-reply=5:3:20ms", Kind::LateReply, 0x05, 3, 0xFF, 20},
      {"status-ff=any:4", Kind::StatusError, CommandFault::kAnyCommand, 4, 0xFF, 0},
      {"status-fe=0x09", Kind::StatusError, 0x09, 1, 0xFE, 0},
      {"bad-checksum=0x06:10", Kind::BadChecksum, 0x06, 10, 0xFF, 0},
      {"stray-reply=0xAA", Kind::StrayReply, 0xAA, 1, 0xFF, 0},
      {"unplug-at=40", Kind::Unplug, CommandFault::kAnyCommand, 40, 0xFF, 0},
      {"silent-from=1", Kind::Silent, CommandFault::kAnyCommand, 1, 0xFF, 0},
      {"drop-reply=010", Kind::DropReply, 10, 1, 0xFF, 0},  // decimal, not octal
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.text);
    std::vector<CommandFault> faults;
    std::string error;
    ASSERT_TRUE(ParseCommandFaults(g.text, &faults, &error)) << error;
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].kind, g.kind);
    EXPECT_EQ(faults[0].command, g.command);
    EXPECT_EQ(faults[0].nth, g.nth);
    if (g.kind == Kind::StatusError) {
      EXPECT_EQ(faults[0].status, g.status);
    }
    EXPECT_EQ(faults[0].delay.count(), g.delayMs);
  }
  std::vector<CommandFault> faults;
  std::string error;
  ASSERT_TRUE(
      ParseCommandFaults("drop-reply=0x03:2,late-reply=0x05:1300ms,unplug-at=40", &faults, &error));
  EXPECT_EQ(faults.size(), 3u);

  for (const char* bad : {"", ",", "drop-reply", "drop-reply=", "drop-reply=0x100",
                          "drop-reply=0x03:0", "drop-reply=0x03:2:3", "drop-reply=-1",
                          "late-reply=0x05", "late-reply=0x05:1300", "late-reply=0x05:0ms",
                          "unplug-at=0", "unplug-at=any", "silent-from=0", "silent-from=0x03:1",
                          "explode=0x01", "drop-reply=0x03,"}) {
    SCOPED_TRACE(bad);
    std::vector<CommandFault> untouched(1);
    error.clear();
    EXPECT_FALSE(ParseCommandFaults(bad, &untouched, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(untouched.size(), 1u);
  }
}

// ---- The USB face ----

TEST(KeyboardDescriptor, HasTheFourCollectionsTheHostLooksFor) {
  const auto& bytes = EmulatedKeyboard::ReportDescriptor();
  std::vector<platform::HidCollectionDescriptor> collections;
  ASSERT_TRUE(platform::ParseReportDescriptor(bytes.data(), bytes.size(), &collections));
  ASSERT_EQ(collections.size(), 4u);
  struct Expected {
    uint16_t usagePage, usage, inputLength, outputLength;
    uint8_t reportId;
  };
  const Expected expected[] = {{0x0001, 0x80, 2, 0, 1},
                               {0x0001, 0x02, 5, 0, 2},
                               {0x000C, 0x01, 3, 0, 3},
                               {0xFF1C, 0x92, 64, 64, 4}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    const auto& caps = collections[i].Caps();
    EXPECT_EQ(caps.usagePage, expected[i].usagePage);
    EXPECT_EQ(caps.usage, expected[i].usage);
    EXPECT_EQ(caps.inputReportByteLength, expected[i].inputLength);
    EXPECT_EQ(caps.outputReportByteLength, expected[i].outputLength);
    EXPECT_EQ(collections[i].ReportIds(HidReportType::Input), Bytes{expected[i].reportId});
  }
  // The notification is one 16-bit value, not an array of usages.
  const auto& notify = collections[2];
  EXPECT_TRUE(notify.ButtonCaps(HidReportType::Input).empty());
  ASSERT_EQ(notify.ValueCaps(HidReportType::Input).size(), 1u);
  const auto& value = notify.ValueCaps(HidReportType::Input)[0];
  EXPECT_EQ(value.bitSize, 16);
  EXPECT_EQ(value.reportCount, 1);
  EXPECT_EQ(value.logicalMin, 0);
  EXPECT_EQ(value.logicalMax, 0xFFFF);
  EXPECT_EQ(collections[3].ReportIds(HidReportType::Output), Bytes{4});
}

TEST_F(KeyboardTest, EnumeratesAsFourCollectionsOfInterface1) {
  auto set = bus.GetDeviceSet();
  ASSERT_TRUE(set);
  std::string path;
  for (uint32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(set->Member(i, &path), platform::HidEnumStatus::Ok);
    EXPECT_EQ(path, PathOf(keyboard.DeviceId(), static_cast<int>(i + 1)));
  }
  EXPECT_EQ(set->Member(4, &path), platform::HidEnumStatus::NoMoreItems);
  EXPECT_EQ(command->Attributes().versionNumber, kVersion);
}

// ---- Replies ----

TEST_F(KeyboardTest, ReplyEchoesTheHeaderAndCarriesAValidChecksum) {
  const Frame request = Request(kReadParams, 10, 20);
  auto reply = Exchange(request);
  ASSERT_TRUE(reply);
  for (size_t i : {0, 3, 4, 5, 6}) EXPECT_EQ((*reply)[i], request[i]) << "byte " << i;
  EXPECT_EQ((*reply)[7], kOk);
  EXPECT_EQ((*reply)[1] | ((*reply)[2] << 8), SumOf(*reply));
  const Bytes params = keyboard.ParamMemory();
  EXPECT_EQ(Bytes(reply->begin() + 8, reply->begin() + 18),
            Bytes(params.begin() + 20, params.begin() + 30));
}

TEST_F(KeyboardTest, ReadCommandsReturnTheirMemoryAndRefuseOutOfRange) {
  const auto info = keyboard.DeviceInfo();
  const auto power = keyboard.PowerStatus();
  struct Case {
    const char* name;
    uint8_t command;
    Bytes memory;
  };
  const Case cases[] = {
      {"device info", kInfo, Bytes(info.begin(), info.end())},
      {"parameters", kReadParams, keyboard.ParamMemory()},
      {"key block", kReadKeys, keyboard.KeyBlock()},
      {"power status", kPower, Bytes(power.begin(), power.end())},
      {"LED map", kLedMap, keyboard.LedMap()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t size = c.memory.size();
    EXPECT_EQ(ReadAll(c.command, size), c.memory);
    EXPECT_EQ(StatusOf(Request(c.command, 2, size - 1)), kOutOfRange);
    EXPECT_EQ(StatusOf(Request(c.command, 1, 0xFFFF)), kOutOfRange);
    EXPECT_EQ(StatusOf(Request(c.command, 57, 0)), kOutOfRange);
  }
  EXPECT_EQ(keyboard.KeyBlock().size(), EmulatedKeyboard::kKeyBlockSize);
  EXPECT_EQ(keyboard.LedMap().size(), EmulatedKeyboard::kKeyBlockSize / 3);
}

TEST_F(KeyboardTest, DeviceInfoAndDefaults) {
  const auto info = keyboard.DeviceInfo();
  EXPECT_EQ(info[0] | (info[1] << 8), kVersion);
  EXPECT_EQ(info[5], 126);
  EXPECT_EQ(info[6], EmulatedKeyboard::kMacroCapacityUnits);
  EXPECT_EQ(keyboard.MacroMemory().size(), info[6] * 128u);
  // A model with a larger macro memory reports it and holds it.
  keyboard.SetMacroCapacity(255);
  EXPECT_EQ(keyboard.DeviceInfo()[6], 255);
  EXPECT_EQ(keyboard.MacroMemory().size(), 255 * 128u);
  keyboard.SetMacroCapacity(EmulatedKeyboard::kMacroCapacityUnits);
  EXPECT_EQ(keyboard.ParamMemory().size(), EmulatedKeyboard::kParamMemorySize);
  EXPECT_EQ(keyboard.ParamMemory()[0], 0);  // active profile
  EXPECT_FALSE(keyboard.InConfig());

  auto power = keyboard.PowerStatus();
  power[4] = 42;
  keyboard.SetPowerStatus(power);
  auto reply = Exchange(Request(kPower, 6, 0));
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[12], 42);
}

// The host finds a key by its factory assignment: every key index must sit
// at exactly one position, mostly not its own number, and the LED map must
// give every key its own slot.
TEST_F(KeyboardTest, KeyBlockHoldsTheFactoryTableInTheKeyboardsOwnOrder) {
  const Bytes block = keyboard.KeyBlock();
  const Bytes leds = keyboard.LedMap();
  const auto& table = EmulatedKeyboard::FactoryKeyTable();
  std::set<int> positions, slots;
  int moved = 0;
  for (int k = 0; k < 126; ++k) {
    const int p = EmulatedKeyboard::PositionOfKey(k);
    ASSERT_GE(p, 0);
    ASSERT_LT(p, 126);
    EXPECT_EQ(EmulatedKeyboard::KeyAtPosition(p), k);
    positions.insert(p);
    moved += p != k;
    const EmulatedKeyboard::KeyAssignmentBytes at{block[3 * p], block[3 * p + 1], block[3 * p + 2]};
    EXPECT_EQ(at, table[static_cast<size_t>(k)]) << "key " << k;
    slots.insert(leds[static_cast<size_t>(p)]);
  }
  EXPECT_EQ(positions.size(), 126u);
  EXPECT_GT(moved, 100);
  EXPECT_EQ(slots.size(), 126u);
  EXPECT_LT(*slots.rbegin(), 126);
  EXPECT_TRUE(std::all_of(block.begin() + 3 * 126, block.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(leds.begin() + 126, leds.end(), [](uint8_t b) { return b == 0xFF; }));
}

// The keyboard's factory table and the program's default key table are
// written apart, so that a wrong byte on either side shows here instead of
// letting the program learn wrong key positions from a keyboard that shares
// its mistake.
TEST(FactoryKeyTableTest, MatchesTheProgramsDefaultKeyTableByteForByte) {
  const auto hex = [](uint8_t type, uint8_t p1, uint8_t p2) {
    char text[9];
    std::snprintf(text, sizeof(text), "%02X %02X %02X", type, p1, p2);
    return std::string(text);
  };
  const auto& program = devices::DefaultKeyTable();
  const auto& keyboard = EmulatedKeyboard::FactoryKeyTable();
  ASSERT_EQ(program.size(), keyboard.size());
  for (size_t k = 0; k < program.size(); ++k) {
    EXPECT_EQ(hex(program[k].type, program[k].p1, program[k].p2),
              hex(keyboard[k][0], keyboard[k][1], keyboard[k][2]))
        << "key index " << k << ": program (left) and keyboard (right)";
  }
}

// Each profile's settings block from the factory, byte by byte as the
// keyboard keeps it (written apart from the emulator's table): what the
// program would read back must be a block it could have written itself.
TEST_F(KeyboardTest, FactorySettingsBlocksKeepTheKeyboardsLayout) {
  struct Range {
    const char* name;
    size_t first, last;  // bytes of the block
    uint8_t max;         // every byte within 0..max
  };
  const Range ranges[] = {
      {"effect mode", 1, 1, 24},   {"brightness", 2, 2, 4},     {"speed", 3, 3, 4},
      {"colour mode", 5, 5, 1},    {"reserved", 9, 17, 0},      {"W flag", 19, 19, 1},
      {"six-key flag", 20, 20, 1}, {"Windows-key lock", 21, 21, 1},
      {"polling rate", 22, 22, 3}, {"reserved", 23, 24, 0},
  };
  const Bytes params = keyboard.ParamMemory();
  for (int p = 0; p < EmulatedKeyboard::kProfileCount; ++p) {
    const size_t base = static_cast<size_t>(p) * 25;
    for (const Range& r : ranges) {
      for (size_t at = r.first; at <= r.last; ++at) {
        EXPECT_LE(params[base + at], r.max) << "profile " << p << ", " << r.name << " byte " << at;
      }
    }
  }
  EXPECT_EQ(params[0], 0);  // active profile
  // Behind the last block (its byte 25, the custom group, included) nothing.
  EXPECT_TRUE(std::all_of(params.begin() + 3 * 25, params.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(KeyboardTest, WriteCommandsStoreAndRefuseOutOfRange) {
  auto pages = [this] {
    Bytes all;
    for (int p = 0; p < EmulatedKeyboard::kCustomPageCount; ++p) {
      const Bytes page = keyboard.CustomPage(p);
      all.insert(all.end(), page.begin(), page.end());
    }
    return all;
  };
  struct Case {
    const char* name;
    uint8_t command;
    std::function<Bytes()> memory;
  };
  const Case cases[] = {
      {"parameters", kWriteParams, [this] { return keyboard.ParamMemory(); }},
      {"key block", kWriteKeys, [this] { return keyboard.KeyBlock(); }},
      {"custom pages", kWritePage, pages},
      {"macros", kWriteMacros, [this] { return keyboard.MacroMemory(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = c.memory();
    const size_t size = before.size();
    const Bytes data = Pattern(56, c.command);
    ASSERT_EQ(StatusOf(Request(c.command, 56, size - 56, data)), kOk);
    Bytes expected = before;
    std::copy(data.begin(), data.end(), expected.end() - 56);
    EXPECT_EQ(c.memory(), expected);

    const Bytes other = Pattern(56, 0x5A);
    for (auto [len, offset] : {std::pair<size_t, size_t>{2, size - 1}, {1, size}, {57, 0}}) {
      EXPECT_EQ(StatusOf(Request(c.command, len, offset, other)), kOutOfRange)
          << len << " at " << offset;
    }
    EXPECT_EQ(c.memory(), expected);
  }
}

TEST_F(KeyboardTest, CustomPageOffsetSelectsThePage) {
  const Bytes data = Pattern(56, 3);
  ASSERT_EQ(StatusOf(Request(kWritePage, 56, 3 * 512 + 100, data)), kOk);
  for (int p = 0; p < EmulatedKeyboard::kCustomPageCount; ++p) {
    Bytes expected(512, 0);
    if (p == 3) std::copy(data.begin(), data.end(), expected.begin() + 100);
    EXPECT_EQ(keyboard.CustomPage(p), expected) << "page " << p;
  }
}

TEST_F(KeyboardTest, LiveFrameKeepsTheLastFrame) {
  const Bytes frame = Pattern(150, 1);
  for (size_t offset = 0; offset < frame.size(); offset += 56) {
    const size_t len = std::min<size_t>(56, frame.size() - offset);
    const Bytes chunk(frame.begin() + static_cast<long>(offset),
                      frame.begin() + static_cast<long>(offset + len));
    ASSERT_EQ(StatusOf(Request(kLiveFrame, len, offset, chunk)), kOk);
  }
  EXPECT_EQ(keyboard.LastLiveFrame(), frame);
  const Bytes next = Pattern(30, 9);
  ASSERT_EQ(StatusOf(Request(kLiveFrame, 30, 0, next)), kOk);
  EXPECT_EQ(keyboard.LastLiveFrame(), next);
  EXPECT_EQ(StatusOf(Request(kLiveFrame, 56, EmulatedKeyboard::kLiveFrameCapacity - 55, next)),
            kOutOfRange);
}

TEST_F(KeyboardTest, ModeCommandsAndLinkQuery) {
  EXPECT_EQ(StatusOf(Request(kBegin)), kOk);
  EXPECT_TRUE(keyboard.InConfig());
  EXPECT_EQ(StatusOf(Request(kEnd)), kOk);
  EXPECT_FALSE(keyboard.InConfig());
  EXPECT_EQ(StatusOf(Request(kLiveOn)), kOk);
  EXPECT_EQ(StatusOf(Request(kLiveOn)), kOk);
  EXPECT_EQ(keyboard.LiveLightStarts(), 2);
  auto link = Exchange(Request(kLink));
  ASSERT_TRUE(link);
  EXPECT_EQ((*link)[7], kOk);
  EXPECT_EQ((*link)[8], 0xFF);
  // A receiver that lost its device answers, but not 0xFF.
  keyboard.SetLinkUp(false);
  link = Exchange(Request(kLink));
  ASSERT_TRUE(link);
  EXPECT_EQ((*link)[7], kOk);
  EXPECT_EQ((*link)[8], 0x00);
}

// ---- Bad requests ----

TEST_F(KeyboardTest, BadChecksumIsRefusedAndChangesNothing) {
  const Bytes before = keyboard.ParamMemory();
  Frame request = Request(kWriteParams, 4, 0, {2, 9, 9, 9});
  request[1] ^= 0x01;
  auto reply = Exchange(request);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[3], kWriteParams);
  EXPECT_EQ((*reply)[7], EmulatedKeyboard::kBadChecksumStatus);
  EXPECT_EQ(keyboard.ParamMemory(), before);
  request = Request(kBegin);
  request[2] ^= 0x80;
  EXPECT_EQ(StatusOf(request), EmulatedKeyboard::kBadChecksumStatus);
  EXPECT_FALSE(keyboard.InConfig());
}

TEST_F(KeyboardTest, UnknownCommandsAreRefused) {
  for (uint8_t code : {0x00, 0x04, 0x17, 0x99, 0xFF}) {
    auto reply = Exchange(Request(code, 1, 0));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[3], code);
    EXPECT_EQ((*reply)[7], kFailed) << static_cast<int>(code);
  }
}

TEST_F(KeyboardTest, ReportsThatAreNotCommandsGetNoReply) {
  Frame wrongId = Request(kLink);
  wrongId[0] = 5;
  Send(wrongId);  // the bus takes any 64-byte output report
  const Frame good = Request(kLink);
  keyboard.OnOutputReport(good.data(), 63);  // short
  keyboard.OnOutputReport(nullptr, 64);
  EXPECT_FALSE(Receive(50));
  EXPECT_EQ(keyboard.CommandReportsSeen(), 0);
}

TEST_F(KeyboardTest, GarbageAlwaysGetsOneWellFormedReply) {
  std::mt19937 random(1234);
  for (int i = 0; i < 400; ++i) {
    Frame f;
    for (auto& b : f) b = static_cast<uint8_t>(random());
    f[0] = 4;
    if (i % 2 == 0) {  // half of them pass the checksum and reach the commands
      const uint16_t sum = SumOf(f);
      f[1] = static_cast<uint8_t>(sum & 0xFF);
      f[2] = static_cast<uint8_t>(sum >> 8);
    }
    auto reply = Exchange(f);
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ((*reply)[3], f[3]);
    const uint8_t status = (*reply)[7];
    EXPECT_TRUE(status == kOk || status == kOutOfRange || status == kFailed) << int{status};
  }
  EXPECT_FALSE(Receive(0));
  EXPECT_EQ(keyboard.CommandReportsSeen(), 400);
}

// ---- Fault injection ----

TEST_F(KeyboardTest, DroppedReplyIsCarriedOutButNotAnswered) {
  EXPECT_EQ(StatusOf(Request(kLink)), kOk);
  keyboard.DropReplyTo(2);  // counted from now
  EXPECT_EQ(StatusOf(Request(kLink)), kOk);
  Send(Request(kWriteParams, 1, 0, {2}));
  EXPECT_FALSE(Receive(50));
  EXPECT_EQ(keyboard.ParamMemory()[0], 2);
  EXPECT_EQ(StatusOf(Request(kLink)), kOk);
  EXPECT_EQ(keyboard.CommandReportsSeen(), 4);
}

TEST_F(KeyboardTest, StrayReplyComesFirstAndEchoesAnotherCommand) {
  for (uint8_t code : {kReadParams, kLiveOn}) {
    SCOPED_TRACE(static_cast<int>(code));
    keyboard.StrayReplyBefore(1);
    Send(Request(code, 4, 0));
    auto stray = Receive();
    auto real = Receive();
    ASSERT_TRUE(stray);
    ASSERT_TRUE(real);
    EXPECT_NE((*stray)[3], code);
    EXPECT_EQ((*stray)[7], kOk);
    EXPECT_EQ((*real)[3], code);
    EXPECT_EQ((*real)[7], kOk);
    EXPECT_FALSE(Receive(0));
  }
}

TEST_F(KeyboardTest, InjectedStatusFailsTheChunk) {
  const Bytes before = keyboard.ParamMemory();
  keyboard.StatusOn(1, 0xFE);
  keyboard.StatusOn(2, 0xFF);
  EXPECT_EQ(StatusOf(Request(kWriteParams, 3, 10, {7, 7, 7})), 0xFE);
  EXPECT_EQ(StatusOf(Request(kWriteParams, 3, 10, {7, 7, 7})), 0xFF);
  EXPECT_EQ(keyboard.ParamMemory(), before);
  EXPECT_EQ(StatusOf(Request(kWriteParams, 3, 10, {7, 7, 7})), kOk);
  EXPECT_EQ(keyboard.ParamMemory()[11], 7);
}

// Faults aimed at one command count that command's requests only.
TEST_F(KeyboardTest, FaultsForACommandCountItsRequestsOnly) {
  CommandFault drop{CommandFault::Kind::DropReply, kReadParams, 2};
  keyboard.AddFault(drop);
  CommandFault damaged{CommandFault::Kind::BadChecksum, kWriteParams, 1};
  keyboard.AddFault(damaged);
  EXPECT_EQ(StatusOf(Request(kLink)), kOk);
  EXPECT_EQ(StatusOf(Request(kReadParams, 1, 0)), kOk);  // the first 0x05
  // The first 0x06 arrives damaged: refused like a wrong checksum, nothing stored.
  EXPECT_EQ(StatusOf(Request(kWriteParams, 1, 5, {9})), EmulatedKeyboard::kBadChecksumStatus);
  EXPECT_NE(keyboard.ParamMemory()[5], 9);
  EXPECT_EQ(StatusOf(Request(kLink)), kOk);
  Send(Request(kReadParams, 1, 0));  // the second 0x05: no reply
  EXPECT_FALSE(Receive(50));
  EXPECT_EQ(StatusOf(Request(kReadParams, 1, 0)), kOk);
  EXPECT_EQ(StatusOf(Request(kWriteParams, 1, 5, {9})), kOk);
  EXPECT_EQ(keyboard.ParamMemory()[5], 9);
}

// A late reply is carried out at once and answered late; the replies after
// it wait behind it, as they do on a device that answers in turn.
TEST_F(KeyboardTest, LateReplyComesLateAndTheNextOnesWaitBehindIt) {
  keyboard.LateReplyTo(1, 150ms);
  const auto start = std::chrono::steady_clock::now();
  Send(Request(kWriteParams, 1, 7, {3}));
  EXPECT_EQ(keyboard.ParamMemory()[7], 3);
  EXPECT_FALSE(Receive(50));
  Send(Request(kLink));
  auto late = Receive();
  auto next = Receive();
  ASSERT_TRUE(late);
  ASSERT_TRUE(next);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  EXPECT_EQ((*late)[3], kWriteParams);
  EXPECT_EQ((*next)[3], kLink);
}

TEST_F(KeyboardTest, UnplugOnACommandReportTakesTheDeviceAway) {
  keyboard.UnplugOn(2);
  EXPECT_EQ(StatusOf(Request(kLink)), kOk);
  const int oldId = keyboard.DeviceId();
  auto write = std::async(std::launch::async, [&] {
    const Frame f = Request(kLink);
    size_t n = 0;
    return command->Write(f.data(), f.size(), &n, 1000);
  });
  ASSERT_EQ(write.wait_for(5s), std::future_status::ready) << "unplug from the writer deadlocked";
  EXPECT_EQ(write.get(), HidIoStatus::Ok);  // the report reached the device
  EXPECT_FALSE(Receive(50));                // Error: the device is gone
  EXPECT_FALSE(keyboard.IsPlugged());
  EXPECT_FALSE(bus.IsPresent(PathOf(oldId, 4)));
  EXPECT_FALSE(bus.IsPlugged(oldId));

  keyboard.Plug();  // plugged back: a new device on the bus
  ASSERT_TRUE(keyboard.IsPlugged());
  EXPECT_NE(keyboard.DeviceId(), oldId);
  OpenHandles();
  EXPECT_EQ(StatusOf(Request(kLink)), kOk);
  EXPECT_EQ(keyboard.CommandReportsSeen(), 3);
}

// ---- Notifications ----

TEST_F(KeyboardTest, NotificationsArriveOnTheConsumerCollectionOnly) {
  auto system = bus.Open(PathOf(keyboard.DeviceId(), 1), HidOpenMode{true, false, false});
  auto mouse = bus.Open(PathOf(keyboard.DeviceId(), 2), HidOpenMode{true, false, false});
  ASSERT_TRUE(system && mouse);
  struct Case {
    std::function<void()> act;
    Bytes report;
  };
  const Case cases[] = {
      {[&] { keyboard.ChangeProfileOnDevice(2); }, {3, 0x01, 0x04}},
      {[&] { keyboard.PressKey(0x10); }, {3, 0x10, 0x05}},
      {[&] { keyboard.ReleaseKey(0x7D); }, {3, 0x7D, 0x06}},
      {[&] { keyboard.SendNotification(0xBEEF); }, {3, 0xEF, 0xBE}},
  };
  for (const Case& c : cases) {
    c.act();
    uint8_t buffer[64];
    size_t n = 0;
    ASSERT_EQ(notify->Read(buffer, sizeof buffer, &n, 2000), HidIoStatus::Ok);
    EXPECT_EQ(Bytes(buffer, buffer + n), c.report);
    for (auto* other : {command.get(), system.get(), mouse.get()}) {
      EXPECT_EQ(other->Read(buffer, sizeof buffer, &n, 0), HidIoStatus::Timeout);
    }
  }
  EXPECT_EQ(keyboard.ParamMemory()[0], 2);
}

// ---- Timing and threads ----

TEST_F(KeyboardTest, WithUsbTimingEachExchangeCostsAFrame) {
  bus.SetUsbTiming(true);
  constexpr int kExchanges = 30;
  const auto start = Clock::now();
  for (int i = 0; i < kExchanges; ++i) {
    const auto due = bus.AnswerTime();
    ASSERT_EQ(StatusOf(Request(kReadParams, 56, 0)), kOk);
    EXPECT_GE(Clock::now(), due);
  }
  EXPECT_GE(Clock::now() - start, (kExchanges - 1) * 1ms);
}

TEST(KeyboardLifetime, DestroyingTheKeyboardEndsAHostThatIsExchanging) {
  VirtualHidBus bus;
  auto keyboard = std::make_unique<EmulatedKeyboard>(bus, kVid, kPid, kVersion);
  keyboard->Plug();
  auto handle = bus.Open(PathOf(keyboard->DeviceId(), 4), HidOpenMode{true, true, false});
  ASSERT_TRUE(handle);
  std::atomic<int> exchanges{0};
  auto host = std::async(std::launch::async, [&] {
    const Frame request = Request(kLink);
    Frame reply;
    size_t n = 0;
    for (;;) {
      HidIoStatus s = handle->Write(request.data(), request.size(), &n, 1000);
      if (s == HidIoStatus::Ok) s = handle->Read(reply.data(), reply.size(), &n, -1);
      if (s != HidIoStatus::Ok) return s;
      ++exchanges;
    }
  });
  const auto deadline = Clock::now() + 10s;
  while (exchanges < 50 && Clock::now() < deadline) {
    (void)keyboard->CommandReportsSeen();
    std::this_thread::yield();
  }
  keyboard.reset();
  ASSERT_EQ(host.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(host.get(), HidIoStatus::Error);
  EXPECT_GE(exchanges, 50);
}

}  // namespace
}  // namespace orvik::sim
