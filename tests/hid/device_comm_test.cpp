/*
 * Exercises CDeviceComm, the command channel to a keyboard over 64-byte HID reports, first through
 * its frame helpers and then against an emulated keyboard on a virtual bus from the
 * KeyboardChannelTest fixture. As the tests read the frame, byte 0 is the report id, bytes 1 and 2
 * a little-endian checksum, byte 3 the command, byte 4 the chunk length, bytes 5 and 6 the
 * little-endian offset, byte 7 a status, and bytes 8 to 63 up to 56 payload bytes. A transfer
 * longer than 56 bytes goes out as one report per chunk, and Sent(), read after
 * bus.ClearWireLog(), lists the reports sent since. The emulated keyboard can drop, delay, fail or
 * precede with a stray report the reply to a given request, which drives the timeout, stray-reply,
 * unplug and close tests, and two tests use the channel from two threads at once.
 */
#include "hid/device_comm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/debug_log.h"
#include "tests/hid/keyboard_fixture.h"

namespace orvik::hid {
namespace {

using namespace std::chrono_literals;
using testing::KeyboardChannelTest;

// Counting bytes (first, first + 1, and so on, wrapping past 255) let each check see where a byte
// landed; Bytes(1, 9) is {9}.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// The 16-bit offset of a sent report, from byte 5 (low) and byte 6 (high).
uint16_t Offset(const std::vector<uint8_t>& report) {
  return static_cast<uint16_t>(report[5] | (report[6] << 8));
}

// ---- The frame ----

TEST(CommandFrame, ChecksumCoversBytesThreeToSixtyThree) {
  // A command without payload: only byte 3 is non-zero behind the id.
  Report begin = BuildRequest(CMD_CONFIG_BEGIN, 0, 0, nullptr, 0);
  // With no payload the checksum is just the command byte, so bytes 1 and 2 read 01 00 and byte 3
  // holds the command 0x01.
  EXPECT_EQ(begin[0], 0x04);
  EXPECT_EQ(begin[1], 0x01);
  EXPECT_EQ(begin[2], 0x00);
  EXPECT_EQ(begin[3], 0x01);

  // 56 payload bytes of 0xFF: 0x06 + 56 + 0x0102 offset bytes + 56 x 255.
  std::vector<uint8_t> payload(56, 0xFF);
  Report write = BuildRequest(CMD_WRITE_PARAMS, 56, 0x0201, payload.data(), payload.size());
  // 0x06 + 56 + 1 + 2 + 14280 = 14345 = 0x3809, so byte 1 is 0x09 and byte 2 is 0x38; the offset
  // 0x0201 lands low byte first in bytes 5 and 6, and status byte 7 stays 0.
  const uint32_t sum = 0x06 + 56 + 0x01 + 0x02 + 56 * 0xFF;
  EXPECT_EQ(write[1], sum & 0xFF);
  EXPECT_EQ(write[2], (sum >> 8) & 0xFF);
  EXPECT_EQ(write[5], 0x01);
  EXPECT_EQ(write[6], 0x02);
  EXPECT_EQ(write[7], 0x00);
}

TEST(CommandFrame, DumpLineFormat) {
  std::vector<uint8_t> b = Bytes(32, 0);
  // 32 bytes per line in lowercase hex: the first four groups of four are set apart by three
  // spaces, the later ones by two.
  EXPECT_EQ(FormatDumpLine(b.data()),
            "00 01 02 03   04 05 06 07   08 09 0a 0b   0c 0d 0e 0f  10 11 12 13  14 15 16 17  "
            "18 19 1a 1b  1c 1d 1e 1f");
}

// ---- Operations against the emulated keyboard ----

TEST_F(KeyboardChannelTest, ShortRequestIsPaddedAndDumped) {
  std::vector<std::string> lines;
  platform::SetDebugSink([&](platform::LogCategory, std::string_view l) { lines.emplace_back(l); });
  platform::EnableDebugLog(platform::LogCategory::Hid, true);
  Report request = BuildRequest(CMD_CONFIG_BEGIN, 0, 0, nullptr, 0);
  uint8_t reply[64];
  uint32_t got = 0;
  // Only 8 bytes are handed in; the channel still sends a full 64-byte report, and got counts the
  // 64-byte reply.
  EXPECT_EQ(comm.Exchange(request.data(), 8, reply, sizeof reply, &got), COMM_OK);
  // Logging is switched off and the sink cleared before any ASSERT can return, since the sink
  // holds a reference to the local lines.
  platform::EnableDebugLog(platform::LogCategory::Hid, false);
  platform::SetDebugSink({});

  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 64u);
  EXPECT_EQ(std::vector<uint8_t>(sent[0].begin(), sent[0].begin() + 8),
            std::vector<uint8_t>(request.begin(), request.begin() + 8));
  for (size_t i = 8; i < 64; ++i) EXPECT_EQ(sent[0][i], 0) << i;
  EXPECT_EQ(got, 64u);
  EXPECT_EQ(reply[3], CMD_CONFIG_BEGIN);

  // Six lines: a heading and two 32-byte dump lines for the request, then a heading and two dump
  // lines for the reply.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "命令");
  EXPECT_EQ(lines[1].substr(0, 17), "04 01 00 01   00 ");
  EXPECT_EQ(lines[3], "返回");
  EXPECT_EQ(lines[4].substr(0, 11), "04 01 00 01");
}

TEST_F(KeyboardChannelTest, ChunkingAndOffsets) {
  struct Case {
    uint32_t length, offset;
    std::vector<uint8_t> chunkLengths;
  };
  // 113 bytes at offset 3 go as 56 at 3, 56 at 59 and 1 at 115; 26 bytes at 50 fit in one chunk.
  const Case cases[] = {
      {56, 0, {56}},
      {57, 0, {56, 1}},
      {26, 50, {26}},
      {113, 3, {56, 56, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    bus.ClearWireLog();
    std::vector<uint8_t> data = Bytes(c.length, 0x10);
    ASSERT_EQ(comm.WriteParams(data.data(), c.length, c.offset), COMM_OK);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), c.chunkLengths.size());
    uint32_t position = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i][3], CMD_WRITE_PARAMS);
      EXPECT_EQ(sent[i][4], c.chunkLengths[i]);
      EXPECT_EQ(Offset(sent[i]), c.offset + position);
      position += c.chunkLengths[i];
    }
    // The write must land in parameter memory at its offset, and reading the same range back must
    // return it.
    auto memory = keyboard.ParamMemory();
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + c.offset, memory.begin() + c.offset + c.length),
              data);
    std::vector<uint8_t> back(c.length);
    ASSERT_EQ(comm.ReadParams(back.data(), c.length, c.offset), COMM_OK);
    EXPECT_EQ(back, data);
  }
}

// A short last chunk goes out in the report of the chunk before it: behind
// its payload that report still holds the earlier chunk's tail. Reads carry
// no payload at all.
TEST_F(KeyboardChannelTest, AShortLastChunkCarriesThePreviousChunksTail) {
  // withTail is the payload the last report should carry: byte 56 of the data first, then bytes 1
  // to 55 left over from the first chunk's report.
  const std::vector<uint8_t> data = Bytes(57, 0x40);
  std::vector<uint8_t> withTail(data.begin(), data.begin() + 56);
  withTail[0] = data[56];
  std::vector<uint8_t> readBack(57);
  struct Case {
    const char* name;
    std::function<int()> operation;
    uint8_t command;
    std::vector<uint8_t> lastPayload;  // bytes 8..63 of the last report
  };
  const Case cases[] = {
      {"WriteParams", [&] { return comm.WriteParams(data.data(), 57, 0); }, CMD_WRITE_PARAMS,
       withTail},
      {"StreamLight", [&] { return comm.StreamLight(data.data(), 57); }, CMD_STREAM_LIGHT,
       withTail},
      {"ReadParams", [&] { return comm.ReadParams(readBack.data(), 57, 0); }, CMD_READ_PARAMS,
       std::vector<uint8_t>(56, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.ClearWireLog();
    ASSERT_EQ(c.operation(), COMM_OK);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    const std::vector<uint8_t>& last = sent[1];
    EXPECT_EQ(last[0], kCommandReportId);
    // Bytes 3 to 7 of the last report: the command, length 1, offset 56 low byte first, and status
    // 0.
    EXPECT_EQ(std::vector<uint8_t>(last.begin() + 3, last.begin() + 8),
              (std::vector<uint8_t>{c.command, 1, 56, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(last.begin() + 8, last.end()), c.lastPayload);
  }
}

TEST_F(KeyboardChannelTest, KeyboardTablesRead) {
  DeviceInfo info;
  ASSERT_EQ(comm.BeginConfig(), COMM_OK);
  ASSERT_EQ(comm.GetDeviceInfo(&info), COMM_OK);
  EXPECT_EQ(info.bytes, keyboard.DeviceInfo());
  EXPECT_EQ(info.KeyCount(), 126);
  EXPECT_EQ(info.MacroCapacityBytes(), keyboard.MacroMemory().size());
  // 126 keys x 3 = 378; SetBlockSize returns 1 when it accepts the size.
  ASSERT_EQ(comm.SetBlockSize(info.KeyCount() * 3u), 1);

  bus.ClearWireLog();
  std::vector<uint8_t> keys(512, 0xEE);
  // The key map is read as one block of 378 bytes: six 56-byte chunks and one of 42.
  ASSERT_EQ(comm.ReadKeyMap(keys.data()), COMM_OK);
  EXPECT_EQ(Sent().size(), 7u);  // 378 bytes = 6 x 56 + 42
  auto device = keyboard.KeyBlock();
  EXPECT_TRUE(std::equal(keys.begin(), keys.begin() + 378, device.begin()));
  // The buffer is filled with 0xEE beforehand, so byte 378 keeping it shows the read stops at the
  // block size.
  EXPECT_EQ(keys[378], 0xEE);  // nothing beyond the block is touched

  bus.ClearWireLog();
  std::vector<uint8_t> leds(512, 0);
  // One byte per key, 126 bytes, with the last chunk of 14 at offset 112.
  ASSERT_EQ(comm.ReadLedMap(leds.data()), COMM_OK);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);  // 126 bytes in 56, 56, 14
  EXPECT_EQ(sent[0][4], 56);
  EXPECT_EQ(sent[1][4], 56);
  EXPECT_EQ(sent[2][4], 14);
  EXPECT_EQ(Offset(sent[2]), 112);
  auto map = keyboard.LedMap();
  EXPECT_TRUE(std::equal(leds.begin(), leds.begin() + 126, map.begin()));
  // EndConfig(1) takes the keyboard out of configuration mode.
  ASSERT_EQ(comm.EndConfig(1), COMM_OK);
  EXPECT_FALSE(keyboard.InConfig());
}

TEST_F(KeyboardChannelTest, BlockSizeAndBlockIndexRules) {
  // 513 is refused with 0 and the block size stays 512, which is accepted.
  EXPECT_EQ(comm.SetBlockSize(513), 0);
  EXPECT_EQ(comm.BlockSize(), 512);
  EXPECT_EQ(comm.SetBlockSize(512), 1);

  std::vector<uint8_t> block(512, 0x20);
  // At block size 512, block 1 of the key map is refused with COMM_BAD_BLOCK.
  EXPECT_EQ(comm.WriteKeyMap(block.data(), 1), COMM_BAD_BLOCK);
  // A block size of 0 is accepted, and reading the key map then succeeds without sending anything.
  ASSERT_EQ(comm.SetBlockSize(0), 1);
  EXPECT_EQ(comm.ReadKeyMap(block.data()), COMM_OK);
  EXPECT_TRUE(Sent().empty());

  // Offsets are 16 bits on the wire: nothing that would wrap is sent.
  EXPECT_EQ(comm.WriteCustomLight(block.data(), 3, 128, 512), COMM_OUT_OF_RANGE);
  EXPECT_EQ(comm.WriteParams(block.data(), 2, 0xFFFF), COMM_OUT_OF_RANGE);
  EXPECT_EQ(comm.ReadStatus(block.data(), 57, 0), COMM_OUT_OF_RANGE);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(KeyboardChannelTest, WritesReachTheirMemory) {
  ASSERT_EQ(comm.SetBlockSize(378), 1);
  std::vector<uint8_t> keys = Bytes(378, 0x40);
  ASSERT_EQ(comm.WriteKeyMap(keys.data(), 0), COMM_OK);
  auto block = keyboard.KeyBlock();
  EXPECT_TRUE(std::equal(keys.begin(), keys.end(), block.begin()));

  std::vector<uint8_t> colours = Bytes(126 * 3, 0x80);
  // 378 colour bytes go to page 2 of 512-byte pages.
  ASSERT_EQ(comm.WriteCustomLight(colours.data(), 378, 2, 512), COMM_OK);
  auto page = keyboard.CustomPage(2);
  EXPECT_TRUE(std::equal(colours.begin(), colours.end(), page.begin()));

  std::vector<uint8_t> macros = Bytes(200, 0x55);
  ASSERT_EQ(comm.WriteMacros(macros.data(), 200), COMM_OK);
  auto memory = keyboard.MacroMemory();
  EXPECT_TRUE(std::equal(macros.begin(), macros.end(), memory.begin()));

  // StartLiveLight comes first; the frame streamed after it must be the keyboard's last live
  // frame.
  ASSERT_EQ(comm.StartLiveLight(), COMM_OK);
  std::vector<uint8_t> frame = Bytes(126 * 3, 0x01);
  ASSERT_EQ(comm.StreamLight(frame.data(), 378), COMM_OK);
  EXPECT_EQ(keyboard.LastLiveFrame(), frame);

  uint8_t status[6] = {};
  // Six status bytes from offset 0 must match the keyboard's power status.
  ASSERT_EQ(comm.ReadStatus(status, 6, 0), COMM_OK);
  auto expected = keyboard.PowerStatus();
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), status));
  EXPECT_TRUE(comm.QueryLink());
}

TEST_F(KeyboardChannelTest, ErrorStatusEndsTheTransferAtThatChunk) {
  struct Case {
    uint8_t status;
    int result;
  };
  // For each status the keyboard answers the second report of a 150-byte write (56 + 56 + 38) with
  // that status byte.
  for (Case c : {Case{0xFE, COMM_STATUS_FE}, Case{0xFF, COMM_STATUS_FF}}) {
    bus.ClearWireLog();
    std::vector<uint8_t> before = keyboard.MacroMemory();
    std::vector<uint8_t> data = Bytes(150, c.status);  // three chunks
    keyboard.StatusOn(2, c.status);
    EXPECT_EQ(comm.WriteMacros(data.data(), 150), c.result);
    EXPECT_EQ(Sent().size(), 2u);  // no chunk after the failing one
    auto after = keyboard.MacroMemory();
    // Only the first chunk reaches macro memory: the failing chunk's bytes and everything past
    // offset 56 stay as before, and the third chunk is never sent.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 56, after.begin()));  // first stays
    EXPECT_TRUE(std::equal(before.begin() + 56, before.end(), after.begin() + 56));
  }
}

TEST_F(KeyboardChannelTest, DeviceInfoIsKeptOnlyWhenWholeRead) {
  DeviceInfo info;
  info.bytes.fill(0xAB);
  // The reply to the first report carries status 0xFE; the 0xAB fill shows info is not even partly
  // overwritten.
  keyboard.StatusOn(1, 0xFE);
  EXPECT_EQ(comm.GetDeviceInfo(&info), COMM_STATUS_FE);
  for (uint8_t b : info.bytes) EXPECT_EQ(b, 0xAB);
}

TEST_F(KeyboardChannelTest, StrayRepliesAreReadPastOnce) {
  ASSERT_EQ(comm.BeginConfig(), COMM_OK);
  // One unrelated report arrives ahead of the reply to the next request; the read must still
  // return parameter memory.
  keyboard.StrayReplyBefore(1);
  std::vector<uint8_t> out(26);
  EXPECT_EQ(comm.ReadParams(out.data(), 26, 0), COMM_OK);
  auto memory = keyboard.ParamMemory();
  EXPECT_TRUE(std::equal(out.begin(), out.end(), memory.begin()));

  // A stray report and then no reply: the stray one is not taken for it.
  keyboard.StrayReplyBefore(1);
  // With the reply dropped, the stray report is all that comes, and the read ends in COMM_NO_REPLY
  // instead of taking it.
  keyboard.DropReplyTo(1);
  EXPECT_EQ(comm.ReadParams(out.data(), 26, 0), COMM_NO_REPLY);
}

// A report already waiting when a request goes out answers an earlier one,
// even when it looks exactly like the answer to this one.
TEST_F(KeyboardChannelTest, ReportsWaitingBeforeARequestAreNeverItsReply) {
  // Shaped like the reply to a 26-byte read at offset 0 with payload 0xEE; three are queued before
  // the request goes out, and the read must return parameter memory instead.
  uint8_t stale[64] = {0x04, 0, 0, CMD_READ_PARAMS, 26, 0, 0, 0};
  std::fill(stale + 8, stale + 64, 0xEE);
  for (int n = 0; n < 3; ++n) {
    bus.DeliverInput(keyboard.DeviceId(), sim::EmulatedKeyboard::kInterfaceNumber, stale, 64);
  }
  std::vector<uint8_t> out(26);
  ASSERT_EQ(comm.ReadParams(out.data(), 26, 0), COMM_OK);
  auto memory = keyboard.ParamMemory();
  EXPECT_TRUE(std::equal(out.begin(), out.end(), memory.begin()));
}

TEST_F(KeyboardChannelTest, BadChecksumIsAnsweredWithAnErrorStatus) {
  Report request = BuildRequest(CMD_WRITE_PARAMS, 1, 0, Bytes(1, 9).data(), 1);
  // XOR on byte 1 spoils the checksum; Exchange still succeeds because a reply comes, but its
  // status byte 7 is the keyboard's bad-checksum status and the byte 9 is not stored.
  request[1] ^= 0x5A;
  uint8_t reply[64];
  uint32_t got = 0;
  ASSERT_EQ(comm.Exchange(request.data(), 64, reply, 64, &got), COMM_OK);
  EXPECT_EQ(reply[7], sim::EmulatedKeyboard::kBadChecksumStatus);
  EXPECT_NE(keyboard.ParamMemory()[0], 9);
}

TEST_F(KeyboardChannelTest, MissingReplyTimesOut) {
  // Only the reply to the next request is dropped, so the second BeginConfig below gets its
  // answer.
  keyboard.DropReplyTo(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(comm.BeginConfig(), COMM_NO_REPLY);
  // The first wait and the one more read a slow device gets.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
  // The channel still works for the next request.
  EXPECT_EQ(comm.BeginConfig(), COMM_OK);
}

// Slow firmware (a flash commit, say) answers after the first wait is over:
// the one more read takes the reply.
TEST_F(KeyboardChannelTest, AReplyLaterThanOneTimeoutIsTaken) {
  // The write puts known bytes at offset 56 for the later read to return.
  ASSERT_EQ(comm.WriteParams(Bytes(26, 0x30).data(), 26, 56), COMM_OK);
  // The reply to the read comes 1300 ms after it, past the first wait.
  keyboard.LateReplyTo(1, 1300ms);
  std::vector<uint8_t> out(26);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(comm.ReadParams(out.data(), 26, 56), COMM_OK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1300ms);
  EXPECT_EQ(out, Bytes(26, 0x30));
}

// A reply that comes after its request gave up is taken by no later request:
// every later read returns its own data, not the one asked for before it.
TEST_F(KeyboardChannelTest, ALateReplyIsTakenByTheRequestItAnswersOrByNone) {
  std::vector<uint8_t> memory(128);
  // Each byte is 0x80 plus its offset, so a reply meant for another offset would show in out.
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(0x80 + i);
  keyboard.SetParamMemory(memory);
  auto expect = [&](uint32_t offset) {
    return std::vector<uint8_t>(memory.begin() + offset, memory.begin() + offset + 26);
  };
  std::vector<uint8_t> out(26);
  // The program's first exchange reads the device information; from its
  // reply the channel learns that this firmware echoes length and offset.
  DeviceInfo info;
  ASSERT_EQ(comm.GetDeviceInfo(&info), COMM_OK);

  // Later than both reads: the request fails, the next ones get their own data.
  keyboard.LateReplyTo(1, 2500ms);
  // A reply 2500 ms late outlasts both waits; the offsets after it include 56 again, the one the
  // late reply answers, and each read must still return its own range.
  EXPECT_EQ(comm.ReadParams(out.data(), 26, 56), COMM_NO_REPLY);
  for (uint32_t offset : {0u, 56u, 26u, 0u}) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(comm.ReadParams(out.data(), 26, offset), COMM_OK);
    EXPECT_EQ(out, expect(offset));
  }

  // Within the second read: taken by its own request; the next is unaffected.
  keyboard.LateReplyTo(1, 1300ms);
  ASSERT_EQ(comm.ReadParams(out.data(), 26, 56), COMM_OK);
  EXPECT_EQ(out, expect(56));
  ASSERT_EQ(comm.ReadParams(out.data(), 26, 0), COMM_OK);
  EXPECT_EQ(out, expect(0));
}

TEST_F(KeyboardChannelTest, UnplugDuringATransferEndsItAtOnce) {
  // The keyboard leaves the bus on the second report of the 150-byte write.
  keyboard.UnplugOn(2);
  std::vector<uint8_t> data = Bytes(150);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(comm.WriteMacros(data.data(), 150), COMM_NO_REPLY);
  // The write ends well inside 500 ms after two reports instead of waiting out a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(Sent().size(), 2u);
  // With the device gone, the next command fails to write.
  EXPECT_EQ(comm.BeginConfig(), COMM_WRITE_FAILED);
}

TEST_F(KeyboardChannelTest, CloseEndsAWaitingExchange) {
  keyboard.DropReplyTo(1);
  // BeginConfig waits on a reply that never comes; the 50 ms sleep lets it start waiting before
  // Close runs on this thread.
  auto pending = std::async(std::launch::async, [&] { return comm.BeginConfig(); });
  std::this_thread::sleep_for(50ms);
  auto start = std::chrono::steady_clock::now();
  comm.Close();
  // Close must wake the waiting exchange within 500 ms, with COMM_NO_REPLY, and leave the channel
  // closed.
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(pending.get(), COMM_NO_REPLY);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_FALSE(comm.IsOpen());
}

TEST_F(KeyboardChannelTest, LiveLightDropRules) {
  // The mutex guards lines, since the sink can be called from the async command thread as well as
  // this one.
  std::mutex linesLock;
  std::vector<std::string> lines;
  platform::SetDebugSink([&](platform::LogCategory, std::string_view l) {
    std::lock_guard<std::mutex> lock(linesLock);
    lines.emplace_back(l);
  });
  platform::EnableDebugLog(platform::LogCategory::Hid, true);
  std::vector<uint8_t> frame = Bytes(120);

  // A command exchange is running (its reply comes late): every chunk is
  // dropped, each with a line in the log.
  keyboard.LateReplyTo(1, 300ms);
  auto command = std::async(std::launch::async, [&] { return comm.BeginConfig(); });
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!comm.IsBusy() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(comm.IsBusy());
  // 120 bytes make three chunks (56, 56, 8); each is dropped with its own log line, and
  // StreamLight still returns COMM_OK.
  EXPECT_EQ(comm.StreamLight(frame.data(), 120), COMM_OK);
  EXPECT_EQ(command.get(), COMM_OK);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "放弃灯光数据"), 3);

  // Through a wireless receiver nothing is sent, and nothing logged.
  lines.clear();
  comm.Close();
  // The second argument to Open marks the channel as going through a wireless receiver.
  ASSERT_TRUE(comm.Open(testing::CollectionPath(bus, KEYBOARD_COMMAND_COLLECTION), true));
  EXPECT_EQ(comm.StreamLight(frame.data(), 120), COMM_OK);
  EXPECT_TRUE(lines.empty());
  platform::EnableDebugLog(platform::LogCategory::Hid, false);
  platform::SetDebugSink({});
  // The wire log was never cleared in this test, so one report means the dropped chunks and the
  // wireless frame sent nothing.
  const auto sent = Sent();  // the command only
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][3], CMD_CONFIG_BEGIN);
}

TEST_F(KeyboardChannelTest, ClosedChannelSendsNothing) {
  comm.Close();
  std::vector<uint8_t> buffer(512, 0);
  DeviceInfo info;
  const std::vector<std::pair<const char*, std::function<int()>>> operations = {
      {"BeginConfig", [&] { return comm.BeginConfig(); }},
      {"EndConfig", [&] { return comm.EndConfig(1); }},
      {"GetDeviceInfo", [&] { return comm.GetDeviceInfo(&info); }},
      {"ReadParams", [&] { return comm.ReadParams(buffer.data(), 26, 0); }},
      {"WriteParams", [&] { return comm.WriteParams(buffer.data(), 26, 0); }},
      {"ReadKeyMap", [&] { return comm.ReadKeyMap(buffer.data()); }},
      {"WriteKeyMap", [&] { return comm.WriteKeyMap(buffer.data(), 0); }},
      {"WriteCustomLight", [&] { return comm.WriteCustomLight(buffer.data(), 30, 0, 512); }},
      {"StreamLight", [&] { return comm.StreamLight(buffer.data(), 30); }},
      {"WriteMacros", [&] { return comm.WriteMacros(buffer.data(), 30); }},
      {"WriteShootData", [&] { return comm.WriteShootData(buffer.data(), 30); }},
      {"ReadStatus", [&] { return comm.ReadStatus(buffer.data(), 6, 0); }},
      {"ReadLedMap", [&] { return comm.ReadLedMap(buffer.data()); }},
      {"StartLiveLight", [&] { return comm.StartLiveLight(); }},
      {"QueryLink", [&] { return comm.QueryLink() ? 1 : 0; }},
  };
  // Every operation returns 0 on a closed channel, QueryLink counted as 0 when false, and no
  // report goes out.
  for (const auto& [name, operation] : operations) EXPECT_EQ(operation(), 0) << name;
  EXPECT_TRUE(Sent().empty());
}

// Commands on one thread and colour frames on another: every command gets its
// own reply and the keyboard's memory ends up as written.
TEST_F(KeyboardChannelTest, CommandsAndLiveLightFromTwoThreads) {
  std::atomic<bool> done{false};
  std::atomic<int> lightFailures{0};
  // This thread streams 378-byte frames until done is set; since dropped frames still return
  // COMM_OK, any failure counts.
  std::thread light([&] {
    std::vector<uint8_t> frame = Bytes(378, 0x33);
    while (!done.load()) {
      if (comm.StreamLight(frame.data(), 378) != COMM_OK) ++lightFailures;
    }
  });
  int commandFailures = 0;
  // Each round writes 75 bytes (chunks of 56 and 19) and reads them back; a reply crossed with a
  // light frame or another command would show as a failure or a mismatch.
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> data = Bytes(75, static_cast<uint8_t>(round));
    if (comm.WriteParams(data.data(), 75, 0) != COMM_OK) ++commandFailures;
    std::vector<uint8_t> back(75);
    if (comm.ReadParams(back.data(), 75, 0) != COMM_OK || back != data) ++commandFailures;
  }
  done = true;
  light.join();
  EXPECT_EQ(commandFailures, 0);
  EXPECT_EQ(lightFailures.load(), 0);
}

// Firmware that echoes only the command byte (length and offset come back as
// zeros) is answered as before: replies are matched by the command alone.
class CommandEchoOnlyModel : public sim::InterfaceModel {
 public:
  explicit CommandEchoOnlyModel(sim::VirtualHidBus& bus) : bus_(bus) {}
  void SetDeviceId(int id) { id_ = id; }
  void OnOutputReport(const uint8_t* report, size_t length) override {
    // Reports shorter than 64 bytes get no reply.
    if (length < 64) return;
    // Only byte 3, the command, is echoed; length, offset and status stay zero.
    uint8_t reply[64] = {0x04, 0, 0, report[3]};
    // Reads answer offset + i at position i.
    for (int i = 0; i < report[4] && i < 56; ++i) {
      // Payload byte i is the low byte of the request's offset plus i, so each chunk's reply shows
      // which offset it answered.
      reply[8 + i] = static_cast<uint8_t>(report[5] + i);
    }
    // Delivered on interface 1 at the bus's answer time.
    bus_.DeliverInput(id_, 1, reply, 64, bus_.AnswerTime());
  }

 private:
  sim::VirtualHidBus& bus_;
  int id_ = 0;
};

TEST(CommandEcho, FirmwareThatEchoesOnlyTheCommandIsStillAnswered) {
  sim::VirtualHidBus bus;
  CommandEchoOnlyModel model(bus);
  std::vector<sim::VirtualHidBus::Interface> interfaces;
  interfaces.push_back({1, sim::EmulatedKeyboard::ReportDescriptor(), &model});
  const int id = bus.Plug(KEYBOARD_VID_B, KEYBOARD_PID_B1, 0x0104, std::move(interfaces));
  ASSERT_NE(id, 0);
  model.SetDeviceId(id);
  CDeviceComm comm(&bus);
  ASSERT_TRUE(comm.Open(testing::CollectionPath(bus, KEYBOARD_COMMAND_COLLECTION), false));
  std::vector<uint8_t> out(100);
  // 100 bytes at 10 go as 56 at 10 and 44 at 66: out[0] is 10 and out[56], the first byte of the
  // second chunk, is 66.
  ASSERT_EQ(comm.ReadParams(out.data(), 100, 10), COMM_OK);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[56], 66);
  EXPECT_EQ(comm.BeginConfig(), COMM_OK);
}

}  // namespace
}  // namespace orvik::hid
