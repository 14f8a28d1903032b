// The command channel of one device: checksummed 64-byte request reports on
// the vendor collection, the matching replies, the device's status byte,
// chunking of long transfers and the locking between the threads that talk to
// the same device.
//
// Locks, always taken in this order:
//   commandLock (command operations, one chunk at a time)  or
//   lightLock   (WriteCustomLight, StreamLight, one chunk at a time)
//     -> ioLock (one request: its write and its reply reads, together)
// A command and a live-light frame from two threads therefore never read each
// other's replies. The outer lock is held per chunk, so another thread's
// command may come between two chunks of a long transfer.
//
// Matching replies to requests: before each request the reports already
// waiting are dropped (they answer earlier requests). The reply must echo the
// command byte, and also the chunk's length and offset once the device has
// shown that it echoes them. A first read that times out or finds another
// report is followed by one more read, so a slow reply is still taken (the
// wait is then two timeouts long) and one stray report is read past. A late
// reply is thus taken by the request it answers, or by none.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "hid/hid_device_info.h"

namespace orvik::hid {

// Command codes of the wire protocol.
enum : uint8_t {
  CMD_CONFIG_BEGIN = 0x01,
  CMD_CONFIG_END = 0x02,
  CMD_GET_DEVICE_INFO = 0x03,
  CMD_READ_PARAMS = 0x05,
  CMD_WRITE_PARAMS = 0x06,
  CMD_READ_KEYMAP = 0x07,
  CMD_WRITE_KEYMAP = 0x09,
  CMD_WRITE_CUSTOM_LIGHT = 0x0B,
  CMD_STREAM_LIGHT = 0x12,
  CMD_WRITE_MACROS = 0x15,
  CMD_WRITE_SHOOT_DATA = 0x17,
  CMD_READ_STATUS = 0x1A,
  CMD_READ_LED_MAP = 0x1B,
  CMD_LIVE_LIGHT_ON = 0x1C,
  CMD_LINK_QUERY = 0xAA,
};

// Results of the channel's operations.
enum : int {
  COMM_OK = 1,
  COMM_NO_REPLY = 0,          // not open, or no reply could be read
  COMM_WRITE_FAILED = -1,     // the request was not written within the timeout
  COMM_STATUS_FF = -102,      // the device answered with status 0xFF
  COMM_STATUS_FE = -103,      // the device answered with status 0xFE
  COMM_BAD_BLOCK = -201,      // WriteKeyMap with a block index other than 0
  COMM_OUT_OF_RANGE = -202,   // the transfer does not fit the 16-bit offset space
};

inline constexpr size_t kReportSize = 64;
inline constexpr uint8_t kCommandReportId = 0x04;
inline constexpr size_t kMaxChunk = 56;
inline constexpr uint16_t kMaxBlockSize = 512;

using Report = std::array<uint8_t, kReportSize>;

// Where things are in a command report. A reply carries the request's
// header back (id, command, length, offset) with its own checksum, the
// device's status and the bytes read.
namespace frame {
inline constexpr size_t kReportId = 0;     // kCommandReportId
inline constexpr size_t kChecksumLow = 1;  // sum of bytes kCommand..63
inline constexpr size_t kChecksumHigh = 2;
inline constexpr size_t kCommand = 3;
inline constexpr size_t kLength = 4;     // payload bytes of this chunk
inline constexpr size_t kOffsetLow = 5;  // where the chunk lies in the device's memory
inline constexpr size_t kOffsetHigh = 6;
inline constexpr size_t kStatus = 7;   // the device's answer; 0xFF and 0xFE are errors
inline constexpr size_t kPayload = 8;  // up to kMaxChunk bytes
}  // namespace frame
static_assert(frame::kPayload + kMaxChunk == kReportSize);

// Where things are in the record returned by CMD_GET_DEVICE_INFO. Two-byte
// values are little-endian.
namespace device_info {
inline constexpr size_t kVersionLow = 0;  // firmware version (the USB release number)
inline constexpr size_t kVersionHigh = 1;
inline constexpr size_t kProfileCount = 2;
inline constexpr size_t kDeviceClass = 3;       // 1 = keyboard
inline constexpr size_t kCustomPageCount = 4;   // custom colour pages
inline constexpr size_t kKeyCount = 5;          // key (or button) positions
inline constexpr size_t kMacroUnits = 6;        // macro memory in kMacroUnitBytes
inline constexpr size_t kProfileBlockSize = 7;  // a profile's block in parameter memory
inline constexpr size_t kParamMemoryLow = 8;    // parameter memory size
inline constexpr size_t kParamMemoryHigh = 9;
inline constexpr size_t kKeyBlockLow = 10;  // key block size
inline constexpr size_t kKeyBlockHigh = 11;
inline constexpr size_t kLedSlotCount = 12;
inline constexpr size_t kPowerSource = 13;  // 0 = bus powered, no battery
inline constexpr size_t kModelName = 14;    // ASCII, zero padded to the end
inline constexpr size_t kSize = 34;
inline constexpr size_t kModelNameLength = kSize - kModelName;
inline constexpr uint32_t kMacroUnitBytes = 128;
}  // namespace device_info

struct DeviceInfo {
  std::array<uint8_t, device_info::kSize> bytes{};
  uint8_t KeyCount() const { return bytes[device_info::kKeyCount]; }
  // The keyboard's macro memory in bytes.
  uint32_t MacroCapacityBytes() const {
    return uint32_t{bytes[device_info::kMacroUnits]} * device_info::kMacroUnitBytes;
  }
};
static_assert(sizeof(DeviceInfo) == device_info::kSize);

// Frame helpers (byte-exact, no I/O).
// Sum of bytes frame::kCommand..63 into frame::kChecksumLow and kChecksumHigh.
void SetChecksum(Report& report);
uint16_t ComputeChecksum(const Report& report);
// Makes report the request for one chunk: report id, command, length and
// offset, the payload (at most kMaxChunk bytes, none when payload is null)
// at frame::kPayload, then the checksum. Payload bytes not copied keep what
// report held, so a report reused chunk after chunk carries the previous
// chunk's tail behind a short one.
void FillRequest(Report& report, uint8_t command, uint8_t length, uint16_t offset,
                 const uint8_t* payload, size_t payloadLength);
// FillRequest on a zeroed report.
Report BuildRequest(uint8_t command, uint8_t length, uint16_t offset, const uint8_t* payload,
                    size_t payloadLength);
// The debug dump of 64 bytes as the two lines of 32 values the log shows.
std::string FormatDumpLine(const uint8_t* bytes32);

class CDeviceComm {
 public:
  explicit CDeviceComm(platform::HidPlatform* platform = nullptr);
  ~CDeviceComm();
  CDeviceComm(const CDeviceComm&) = delete;
  CDeviceComm& operator=(const CDeviceComm&) = delete;

  // One request/reply pair with echo check and debug dump. reply must hold
  // replyLength bytes (at most 64 are used).
  [[nodiscard]] int Exchange(const uint8_t* request, size_t requestLength, uint8_t* reply,
                             size_t replyLength, uint32_t* bytesRead);
  // The same without busy flag, dump or re-read; fixed 1000 ms timeouts.
  [[nodiscard]] int ExchangeQuiet(const uint8_t* request, size_t requestLength, uint8_t* reply,
                                  size_t replyLength, uint32_t* bytesRead);

  bool IsOpen() const { return opened_.load(std::memory_order_acquire) != 0; }
  // How many times the channel has been opened. A request that sees it
  // change (or the channel closed) was cut by the device going away: what
  // it was doing belongs to a connection that no longer exists.
  uint64_t Openings() const { return openings_.load(std::memory_order_acquire); }
  // Through a wireless receiver (set at Open): longer waits, no live frame.
  bool IsWireless() const { return wireless_.load(std::memory_order_relaxed) != 0; }
  // While the main window lights every device in step it writes the frame.
  void SetSynchro(bool on) { synchro_.store(on ? 1 : 0, std::memory_order_relaxed); }
  bool IsSynchro() const { return synchro_.load(std::memory_order_relaxed) != 0; }
  // A request is on its way (the power poll and the live frame skip a turn).
  bool IsBusy() const { return busy_.load(std::memory_order_relaxed) != 0; }
  uint8_t ChunkSize() const { return chunkSize_; }
  [[nodiscard]] int SetBlockSize(uint32_t n);
  uint16_t BlockSize() const { return blockSize_.load(std::memory_order_relaxed); }

  [[nodiscard]] int BeginConfig();
  [[nodiscard]] int EndConfig(int unused);
  // EndConfig for the opening of the channel a sequence was begun on
  // (Openings() then): nothing is sent when the channel was opened again
  // since, for a device that went away and came back.
  [[nodiscard]] int EndConfigOn(uint64_t opening);
  [[nodiscard]] int GetDeviceInfo(DeviceInfo* info);
  [[nodiscard]] int ReadParams(uint8_t* buffer, uint32_t length, uint32_t offset);
  [[nodiscard]] int WriteParams(const uint8_t* buffer, uint32_t length, uint32_t offset);
  [[nodiscard]] int ReadKeyMap(uint8_t* buffer);
  [[nodiscard]] int WriteKeyMap(const uint8_t* buffer, uint32_t block);
  [[nodiscard]] int WriteCustomLight(const uint8_t* buffer, uint32_t length, uint32_t page,
                                     uint32_t pageSize);
  [[nodiscard]] int StreamLight(const uint8_t* buffer, uint32_t length);
  [[nodiscard]] int WriteMacros(const uint8_t* buffer, uint32_t length);
  [[nodiscard]] int WriteShootData(const uint8_t* buffer, uint32_t length);
  [[nodiscard]] int ReadStatus(uint8_t* buffer, uint32_t length, uint32_t offset);
  [[nodiscard]] int ReadLedMap(uint8_t* buffer);
  [[nodiscard]] int StartLiveLight();
  [[nodiscard]] bool QueryLink();

  // Opening and closing, done by the arrival and removal handling. Open
  // holds ioLock; Close aborts a waiting transfer first, then closes under
  // ioLock, so no transfer ever runs on a closed handle.
  [[nodiscard]] bool Open(const std::string& path, bool isWireless);
  void Close();

  // How long a write and each reply read may take: 1000 ms, 5000 ms through
  // a wireless receiver. Tests that run many lost replies shorten them.
  void SetTimeouts(int wiredMs, int wirelessMs) {
    wiredTimeoutMs_ = wiredMs;
    wirelessTimeoutMs_ = wirelessMs;
  }

  HidDeviceInfo& Hid() { return hid_; }
  std::mutex& IoLock() { return ioLock_; }

 private:
  // Shared flags (read by other threads without a lock).
  std::atomic<uint16_t> blockSize_{kMaxBlockSize};
  std::atomic<uint8_t> busy_{0};
  std::atomic<int> opened_{0};
  std::atomic<uint64_t> openings_{0};
  std::atomic<int> synchro_{0};
  std::atomic<int> wireless_{0};
  uint8_t chunkSize_ = static_cast<uint8_t>(kMaxChunk);

  enum class LockKind { Command, Light, None };
  enum class Direction { Read, Write };
  int Transfer(uint8_t command, Direction direction, uint8_t* readTo, const uint8_t* writeFrom,
               uint32_t length, uint32_t baseOffset, LockKind lock, size_t chunk);
  int Single(uint8_t command, uint8_t length, uint16_t offset, Report* reply);
  // Under ioLock: drains stale reports, writes the request, reads its reply.
  // onlyOpening (not 0): nothing is sent unless the channel is still that
  // opening.
  int Converse(const Report& request, Report* reply, uint32_t* bytesRead, int timeoutMs,
               bool echoCheck, uint64_t onlyOpening = 0);
  int ExchangeOn(const uint8_t* request, size_t requestLength, uint8_t* reply, size_t replyLength,
                 uint32_t* bytesRead, uint64_t onlyOpening);
  void DrainPendingReports();
  // Whether reply answers request: the command is echoed, and so are the
  // chunk's length and offset once the device has shown that it echoes them.
  bool Answers(const Report& request, const Report& reply);
  int TimeoutMs() const {
    return wireless_.load(std::memory_order_relaxed) ? wirelessTimeoutMs_.load()
                                                    : wiredTimeoutMs_.load();
  }

  HidDeviceInfo hid_;
  bool echoesFrame_ = false;  // guarded by ioLock
  std::atomic<int> wiredTimeoutMs_{1000};
  std::atomic<int> wirelessTimeoutMs_{5000};
  std::mutex ioLock_;
  std::mutex commandLock_;
  std::mutex lightLock_;
};

}  // namespace orvik::hid
