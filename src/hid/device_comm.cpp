#include "hid/device_comm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/debug_log.h"

namespace orvik::hid {

using platform::DebugLine;
using platform::DebugLogEnabled;
using platform::LogCategory;

namespace {

constexpr int kQuietTimeoutMs = 1000;
// Reports dropped before a request at most; more than a few means a device
// that streams reports nobody asked for, and the request goes ahead anyway.
constexpr int kMaxDrainedReports = 16;
constexpr uint32_t kOffsetSpace = 0x10000;

void Dump(const char* title, const uint8_t* bytes64) {
  DebugLine(LogCategory::Hid, title);
  DebugLine(LogCategory::Hid, FormatDumpLine(bytes64));
  DebugLine(LogCategory::Hid, FormatDumpLine(bytes64 + 32));
}

int StatusResult(const Report& reply) {
  if (reply[frame::kStatus] == 0xFF) return COMM_STATUS_FF;
  if (reply[frame::kStatus] == 0xFE) return COMM_STATUS_FE;
  return COMM_OK;
}

}  // namespace

uint16_t ComputeChecksum(const Report& report) {
  uint32_t sum = 0;
  for (size_t i = frame::kCommand; i < kReportSize; ++i) sum += report[i];
  return static_cast<uint16_t>(sum & 0xFFFF);
}

void SetChecksum(Report& report) {
  uint16_t sum = ComputeChecksum(report);
  report[frame::kChecksumLow] = static_cast<uint8_t>(sum & 0xFF);
  report[frame::kChecksumHigh] = static_cast<uint8_t>(sum >> 8);
}

void FillRequest(Report& report, uint8_t command, uint8_t length, uint16_t offset,
                 const uint8_t* payload, size_t payloadLength) {
  report[frame::kReportId] = kCommandReportId;
  report[frame::kCommand] = command;
  report[frame::kLength] = length;
  report[frame::kOffsetLow] = static_cast<uint8_t>(offset & 0xFF);
  report[frame::kOffsetHigh] = static_cast<uint8_t>(offset >> 8);
  if (payload) {
    std::memcpy(report.data() + frame::kPayload, payload, std::min(payloadLength, kMaxChunk));
  }
  SetChecksum(report);
}

Report BuildRequest(uint8_t command, uint8_t length, uint16_t offset, const uint8_t* payload,
                    size_t payloadLength) {
  Report r{};
  FillRequest(r, command, length, offset, payload, payloadLength);
  return r;
}

std::string FormatDumpLine(const uint8_t* b) {
  char line[160];
  std::snprintf(line, sizeof line,
                "%02x %02x %02x %02x   %02x %02x %02x %02x   %02x %02x %02x %02x   "
                "%02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x  "
                "%02x %02x %02x %02x  %02x %02x %02x %02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                b[13], b[14], b[15], b[16], b[17], b[18], b[19], b[20], b[21], b[22], b[23],
                b[24], b[25], b[26], b[27], b[28], b[29], b[30], b[31]);
  return line;
}

CDeviceComm::CDeviceComm(platform::HidPlatform* platform) : hid_(platform) {}

CDeviceComm::~CDeviceComm() { Close(); }

bool CDeviceComm::Open(const std::string& path, bool isWireless) {
  std::lock_guard<std::mutex> lock(ioLock_);
  if (!hid_.OpenInterface(path, true, true, true, false)) return false;
  echoesFrame_ = false;  // learnt again from this device's replies
  wireless_.store(isWireless ? 1 : 0, std::memory_order_relaxed);
  openings_.fetch_add(1, std::memory_order_acq_rel);
  opened_.store(1, std::memory_order_release);
  return true;
}

void CDeviceComm::Close() {
  opened_.store(0, std::memory_order_release);
  // Wake a transfer that waits for a reply first, or the close would wait
  // for its timeout behind ioLock.
  hid_.AbortTransfers();
  std::lock_guard<std::mutex> lock(ioLock_);
  hid_.CloseInterface();
}

void CDeviceComm::DrainPendingReports() {
  // Reports that are already waiting answer earlier requests (a reply that
  // came after its request gave up, a stray one): none of them may be taken
  // for the reply to the request about to be sent.
  Report stale{};
  uint32_t got = 0;
  for (int n = 0; n < kMaxDrainedReports; ++n) {
    if (!hid_.ReadReport(kReportSize, &got, stale.data(), 0)) return;
    if (DebugLogEnabled(LogCategory::Hid)) DebugLine(LogCategory::Hid, "stale reply dropped");
  }
}

bool CDeviceComm::Answers(const Report& request, const Report& reply) {
  if (reply[frame::kCommand] != request[frame::kCommand]) return false;
  // Firmware that echoes the chunk's length and offset tells apart two
  // replies to the same command; learnt from the first reply that echoes a
  // request whose length or offset is not zero.
  const bool sameFrame = reply[frame::kLength] == request[frame::kLength] &&
                         reply[frame::kOffsetLow] == request[frame::kOffsetLow] &&
                         reply[frame::kOffsetHigh] == request[frame::kOffsetHigh];
  const bool frameTells = request[frame::kLength] != 0 || request[frame::kOffsetLow] != 0 ||
                          request[frame::kOffsetHigh] != 0;
  if (sameFrame && frameTells) echoesFrame_ = true;
  return sameFrame || !echoesFrame_;
}

int CDeviceComm::Converse(const Report& request, Report* reply, uint32_t* bytesRead,
                          int timeoutMs, bool echoCheck, uint64_t onlyOpening) {
  // One request owns the interface from its write to its last reply read, so
  // a reply can only be taken by the request it answers.
  std::lock_guard<std::mutex> lock(ioLock_);
  // Checked under ioLock, which Open holds: no opening can slip in between.
  if (onlyOpening != 0 && openings_.load(std::memory_order_acquire) != onlyOpening) {
    return COMM_NO_REPLY;
  }
  DrainPendingReports();
  uint32_t written = 0;
  if (!hid_.WriteReport(kReportSize, &written, request.data(), timeoutMs) ||
      written != kReportSize) {
    return COMM_WRITE_FAILED;
  }
  bool ok = hid_.ReadReport(kReportSize, bytesRead, reply->data(), timeoutMs);
  if (!echoCheck) return ok ? COMM_OK : COMM_NO_REPLY;
  if (ok && Answers(request, *reply)) return COMM_OK;
  // One more read: a slow device's reply that comes after the first wait
  // (a flash commit), or the real reply behind one stray report. A second
  // report that does not answer this request means it was not answered.
  ok = hid_.ReadReport(kReportSize, bytesRead, reply->data(), timeoutMs);
  return ok && Answers(request, *reply) ? COMM_OK : COMM_NO_REPLY;
}

int CDeviceComm::Exchange(const uint8_t* request, size_t requestLength, uint8_t* reply,
                          size_t replyLength, uint32_t* bytesRead) {
  return ExchangeOn(request, requestLength, reply, replyLength, bytesRead, 0);
}

int CDeviceComm::ExchangeOn(const uint8_t* request, size_t requestLength, uint8_t* reply,
                            size_t replyLength, uint32_t* bytesRead, uint64_t onlyOpening) {
  busy_.store(1, std::memory_order_relaxed);
  *bytesRead = 0;
  int result = COMM_NO_REPLY;
  if (IsOpen()) {
    Report out{};
    std::memcpy(out.data(), request, std::min(requestLength, kReportSize));
    const bool dump = DebugLogEnabled(LogCategory::Hid);
    if (dump) Dump("命令", out.data());
    Report in{};
    result = Converse(out, &in, bytesRead, TimeoutMs(), true, onlyOpening);
    if (result != COMM_WRITE_FAILED) {
      const size_t n = std::min(replyLength, kReportSize);
      std::memcpy(reply, in.data(), n);
      if (dump) {
        Report shown{};
        std::memcpy(shown.data(), in.data(), n);
        Dump("返回", shown.data());
      }
    }
  }
  busy_.store(0, std::memory_order_relaxed);
  return result;
}

int CDeviceComm::ExchangeQuiet(const uint8_t* request, size_t requestLength, uint8_t* reply,
                               size_t replyLength, uint32_t* bytesRead) {
  *bytesRead = 0;
  if (!IsOpen()) return COMM_NO_REPLY;
  Report out{};
  std::memcpy(out.data(), request, std::min(requestLength, kReportSize));
  Report in{};
  int result = Converse(out, &in, bytesRead, kQuietTimeoutMs, false);
  if (result != COMM_WRITE_FAILED) std::memcpy(reply, in.data(), std::min(replyLength, kReportSize));
  return result;
}

int CDeviceComm::SetBlockSize(uint32_t n) {
  if (n > kMaxBlockSize) return 0;
  blockSize_.store(static_cast<uint16_t>(n), std::memory_order_relaxed);
  return 1;
}

int CDeviceComm::Transfer(uint8_t command, Direction direction, uint8_t* readTo,
                          const uint8_t* writeFrom, uint32_t length, uint32_t baseOffset,
                          LockKind lockKind, size_t chunk) {
  // Offsets are 16 bits on the wire; a transfer past them would wrap onto
  // offset 0 and overwrite the start of the device's memory.
  if (static_cast<uint64_t>(baseOffset) + length > kOffsetSpace) {
    DebugLine(LogCategory::Hid, "transfer beyond the 16-bit offset space refused");
    return COMM_OUT_OF_RANGE;
  }
  Report request{};
  for (uint32_t position = 0; position < length; position += static_cast<uint32_t>(chunk)) {
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(chunk), length - position);
    // Below kOffsetSpace: checked above.
    const auto offset = static_cast<uint16_t>(baseOffset + position);
    // Bytes behind a short last chunk keep the previous chunk's tail; the
    // checksum covers them either way.
    FillRequest(request, command, static_cast<uint8_t>(n), offset,
                direction == Direction::Write ? writeFrom + position : nullptr, n);

    Report reply{};
    uint32_t got = 0;
    int result;
    if (lockKind == LockKind::Command) {
      std::lock_guard<std::mutex> lock(commandLock_);
      result = Exchange(request.data(), kReportSize, reply.data(), kReportSize, &got);
    } else if (lockKind == LockKind::Light) {
      std::lock_guard<std::mutex> lock(lightLock_);
      result = Exchange(request.data(), kReportSize, reply.data(), kReportSize, &got);
    } else {
      result = Exchange(request.data(), kReportSize, reply.data(), kReportSize, &got);
    }
    if (result != COMM_OK) return result;
    if (int status = StatusResult(reply); status != COMM_OK) return status;
    if (direction == Direction::Read) {
      std::memcpy(readTo + position, reply.data() + frame::kPayload, n);
    }
  }
  return COMM_OK;
}

int CDeviceComm::Single(uint8_t command, uint8_t length, uint16_t offset, Report* reply) {
  Report request = BuildRequest(command, length, offset, nullptr, 0);
  uint32_t got = 0;
  int result;
  {
    std::lock_guard<std::mutex> lock(commandLock_);
    result = Exchange(request.data(), kReportSize, reply->data(), kReportSize, &got);
  }
  if (result != COMM_OK) return result;
  return StatusResult(*reply);
}

int CDeviceComm::BeginConfig() {
  Report reply{};
  return Single(CMD_CONFIG_BEGIN, 0, 0, &reply);
}

int CDeviceComm::EndConfig(int /*unused*/) {
  // The firmware needs a moment after the last write before it ends the sequence.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Report reply{};
  return Single(CMD_CONFIG_END, 0, 0, &reply);
}

int CDeviceComm::EndConfigOn(uint64_t opening) {
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Report request = BuildRequest(CMD_CONFIG_END, 0, 0, nullptr, 0);
  Report reply{};
  uint32_t got = 0;
  int result;
  {
    std::lock_guard<std::mutex> lock(commandLock_);
    result = ExchangeOn(request.data(), kReportSize, reply.data(), kReportSize, &got, opening);
  }
  if (result != COMM_OK) return result;
  return StatusResult(reply);
}

int CDeviceComm::StartLiveLight() {
  Report reply{};
  return Single(CMD_LIVE_LIGHT_ON, 0, 0, &reply);
}

int CDeviceComm::ReadStatus(uint8_t* buffer, uint32_t length, uint32_t offset) {
  if (length > kMaxChunk || offset >= kOffsetSpace) return COMM_OUT_OF_RANGE;
  Report reply{};
  int result = Single(CMD_READ_STATUS, static_cast<uint8_t>(length),
                      static_cast<uint16_t>(offset), &reply);
  if (result == COMM_OK) std::memcpy(buffer, reply.data() + frame::kPayload, length);
  return result;
}

bool CDeviceComm::QueryLink() {
  Report reply{};
  return Single(CMD_LINK_QUERY, 0, 0, &reply) == COMM_OK && reply[frame::kPayload] == 0xFF;
}

int CDeviceComm::GetDeviceInfo(DeviceInfo* info) {
  DeviceInfo local{};
  int result = Transfer(CMD_GET_DEVICE_INFO, Direction::Read, local.bytes.data(), nullptr,
                        static_cast<uint32_t>(local.bytes.size()), 0, LockKind::Command, chunkSize_);
  if (result == COMM_OK) *info = local;
  return result;
}

int CDeviceComm::ReadParams(uint8_t* buffer, uint32_t length, uint32_t offset) {
  return Transfer(CMD_READ_PARAMS, Direction::Read, buffer, nullptr, length, offset,
                  LockKind::Command, chunkSize_);
}

int CDeviceComm::WriteParams(const uint8_t* buffer, uint32_t length, uint32_t offset) {
  return Transfer(CMD_WRITE_PARAMS, Direction::Write, nullptr, buffer, length, offset,
                  LockKind::Command, chunkSize_);
}

int CDeviceComm::ReadKeyMap(uint8_t* buffer) {
  return Transfer(CMD_READ_KEYMAP, Direction::Read, buffer, nullptr, BlockSize(), 0,
                  LockKind::Command, chunkSize_);
}

int CDeviceComm::WriteKeyMap(const uint8_t* buffer, uint32_t block) {
  if (block >= 1) return COMM_BAD_BLOCK;
  return Transfer(CMD_WRITE_KEYMAP, Direction::Write, nullptr, buffer, BlockSize(),
                  block * kMaxBlockSize, LockKind::Command, chunkSize_);
}

int CDeviceComm::ReadLedMap(uint8_t* buffer) {
  return Transfer(CMD_READ_LED_MAP, Direction::Read, buffer, nullptr, BlockSize() / 3u, 0,
                  LockKind::Command, chunkSize_);
}

int CDeviceComm::WriteCustomLight(const uint8_t* buffer, uint32_t length, uint32_t page,
                                  uint32_t pageSize) {
  const uint64_t base = static_cast<uint64_t>(page) * pageSize;
  if (base >= kOffsetSpace) return COMM_OUT_OF_RANGE;
  return Transfer(CMD_WRITE_CUSTOM_LIGHT, Direction::Write, nullptr, buffer, length,
                  static_cast<uint32_t>(base), LockKind::Light, chunkSize_);
}

int CDeviceComm::WriteMacros(const uint8_t* buffer, uint32_t length) {
  return Transfer(CMD_WRITE_MACROS, Direction::Write, nullptr, buffer, length, 0,
                  LockKind::Command, chunkSize_);
}

int CDeviceComm::WriteShootData(const uint8_t* buffer, uint32_t length) {
  return Transfer(CMD_WRITE_SHOOT_DATA, Direction::Write, nullptr, buffer, length, 0,
                  LockKind::None, kMaxChunk);
}

int CDeviceComm::StreamLight(const uint8_t* buffer, uint32_t length) {
  if (length > kOffsetSpace) return COMM_OUT_OF_RANGE;
  Report request{};
  const uint32_t chunk = chunkSize_;
  for (uint32_t position = 0; position < length; position += chunk) {
    // Colour frames never hold up configuration: a chunk that meets a
    // running command exchange is dropped, not queued.
    if (busy_.load(std::memory_order_relaxed)) {
      DebugLine(LogCategory::Hid, "放弃灯光数据");
      continue;
    }
    if (wireless_.load(std::memory_order_relaxed)) continue;
    const uint32_t n = std::min(chunk, length - position);
    // Like a transfer's, a short last chunk carries the previous one's tail.
    FillRequest(request, CMD_STREAM_LIGHT, static_cast<uint8_t>(n), static_cast<uint16_t>(position),
                buffer + position, n);
    Report reply{};
    uint32_t got = 0;
    int result;
    {
      std::lock_guard<std::mutex> lock(lightLock_);
      result = ExchangeQuiet(request.data(), kReportSize, reply.data(), kReportSize, &got);
    }
    if (result != COMM_OK) return result;
    if (int status = StatusResult(reply); status != COMM_OK) return status;
  }
  return COMM_OK;
}

}  // namespace orvik::hid
