/*
 * Implements the firmware shared by all emulated devices. Each memory is a byte run in memories_,
 * identified by its index: parameters at 0, power status at 1, and the kind's own memories after
 * those. OnOutputReport takes command reports from the bus and lets faults_ decide their fate.
 * Execute dispatches to the shared commands, then to the kind's memory map, then to ExecuteOwn;
 * the reply is then checksummed and queued through Deliver. Plug and Unplug register the device
 * with the bus and clear its id. mutex_ guards every field, and Unplug calls the bus only after
 * releasing it.
 */
#include "sim/emulated_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/debug_log.h"

namespace orvik::sim {
namespace {

// The commands every kind answers alike.
enum Command : uint8_t {
  kBeginConfig = 0x01,
  kEndConfig = 0x02,
  kReadParams = 0x05,
  kWriteParams = 0x06,
  kStreamLiveFrame = 0x12,
  kReadPowerStatus = 0x1A,
  kReadLedMap = 0x1B,
  kLiveLightOn = 0x1C,
  kLinkQuery = 0xAA,
};

// Sent by ChangeParamOnDevice after the device alters its own parameter memory.
constexpr uint16_t kNotifySettingsChanged = 0x0401;

// Byte layout of a command report and of its reply.
constexpr size_t kChecksumLo = 1;
// Byte 0 holds the report id, which OnOutputReport checks against kCommandReportId.
constexpr size_t kChecksumHi = 2;
constexpr size_t kCommandByte = 3;
constexpr size_t kLengthByte = 4;
constexpr size_t kOffsetLo = 5;
constexpr size_t kOffsetHi = 6;
constexpr size_t kStatusByte = 7;
constexpr size_t kDataStart = 8;

// Sums bytes 3..63. Example: command 0x05 and length 4, with everything else zero, sum to 9,
// stored as low 0x09 and high 0x00. The most it can reach is 61 × 255, so the mask never
// truncates.
uint16_t Checksum(const uint8_t* report) {
  unsigned sum = 0;
  for (size_t i = kCommandByte; i < EmulatedDevice::kReportSize; ++i) sum += report[i];
  return static_cast<uint16_t>(sum & 0xFFFF);
}

// Stored little-endian into bytes 1 and 2, after every other byte of the report is final.
template <typename Report>
void StoreChecksum(Report* report) {
  const uint16_t sum = Checksum(report->data());
  (*report)[kChecksumLo] = static_cast<uint8_t>(sum & 0xFF);
  (*report)[kChecksumHi] = static_cast<uint8_t>(sum >> 8);
}

}  // namespace

// Example: size 100, stride 26, profiles 2, and a byte at 2 set bytes 2 and 28. A block reaching
// past size is cut off instead of growing the memory.
std::vector<uint8_t> ProfileBlocks(size_t size, size_t stride, int profiles,
                                   std::span<const FactoryByte> block) {
  std::vector<uint8_t> memory(size, 0);
  for (int p = 0; p < profiles; ++p) {
    for (const FactoryByte& b : block) {
      const size_t at = static_cast<size_t>(p) * stride + b.at;
      if (at < memory.size()) memory[at] = b.value;
    }
  }
  return memory;
}

EmulatedDevice::EmulatedDevice(VirtualHidBus& bus, uint16_t vendorId, uint16_t productId,
                               uint16_t version, Face face, std::vector<uint8_t> factoryParams)
    : bus_(bus),
      vendorId_(vendorId),
      productId_(productId),
      version_(version),
      face_(std::move(face)) {
  // These two AddMemory calls make params_ id 0 and power_ id 1. The power memory is
  // kPowerStatusSize bytes long, which PowerStatus relies on, and it has no dump name.
  params_ = AddMemory(std::move(factoryParams), "params");
  power_ = AddMemory({0, 0, 0, 0, 100, 0});
}

// A kind that already unplugged has left deviceId_ at 0, so this call then does nothing.
EmulatedDevice::~EmulatedDevice() {
  Unplug();
}

// An id is the index in memories_. Memories are never removed, so ids stay valid.
EmulatedDevice::MemoryId EmulatedDevice::AddMemory(std::vector<uint8_t> bytes,
                                                   std::string dumpName) {
  std::lock_guard<std::mutex> lock(mutex_);
  memories_.push_back({std::move(bytes), std::move(dumpName)});
  return memories_.size() - 1;
}

// Entries naming an unknown memory id are dropped. Execute uses the first entry matching a
// command, and the shared commands are tried before any entry.
void EmulatedDevice::MapCommands(std::span<const MemoryCommand> commands) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const MemoryCommand& c : commands) {
    if (c.memory < memories_.size()) memoryMap_.push_back(c);
  }
}

// A second Plug while plugged does nothing. accessRefused_ is passed along so that a refusal set
// while unplugged applies to this plug.
void EmulatedDevice::Plug() {
  // Held across the plug so that a report written at once waits for the id.
  std::lock_guard<std::mutex> lock(mutex_);
  if (deviceId_ != 0) return;
  std::vector<VirtualHidBus::Interface> interfaces;
  interfaces.push_back({face_.interfaceNumber, face_.reportDescriptor, this});
  deviceId_ = bus_.Plug(vendorId_, productId_, version_, std::move(interfaces), accessRefused_);
}

// Stored as well as forwarded, so that later plugs carry it.
void EmulatedDevice::SetAccessRefused(bool refused) {
  std::lock_guard<std::mutex> lock(mutex_);
  accessRefused_ = refused;
  if (deviceId_ != 0) bus_.SetAccessRefused(deviceId_, refused);
}

// inConfig_ is cleared so that a configuration sequence does not survive a replug. A second Unplug
// finds id 0 and does not touch the bus.
void EmulatedDevice::Unplug() {
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = std::exchange(deviceId_, 0);
    inConfig_ = false;
  }
  // Outside the lock: the bus waits for model calls of other threads, which
  // may be waiting for the lock.
  if (id != 0) bus_.Unplug(id);
}

bool EmulatedDevice::IsPlugged() const {
  return DeviceId() != 0;
}

int EmulatedDevice::DeviceId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deviceId_;
}

std::vector<uint8_t> EmulatedDevice::ParamMemory() const {
  return Memory(params_);
}

void EmulatedDevice::SetParamMemory(const std::vector<uint8_t>& bytes) {
  SetMemory(params_, bytes);
}

// Copies exactly kPowerStatusSize bytes; the power memory keeps that size because SetMemory never
// resizes.
std::array<uint8_t, EmulatedDevice::kPowerStatusSize> EmulatedDevice::PowerStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::array<uint8_t, kPowerStatusSize> status{};
  const std::vector<uint8_t>& power = memories_[power_].bytes;
  std::copy_n(power.begin(), status.size(), status.begin());
  return status;
}

void EmulatedDevice::SetPowerStatus(const std::array<uint8_t, kPowerStatusSize>& status) {
  SetMemory(power_, std::vector<uint8_t>(status.begin(), status.end()));
}

std::vector<uint8_t> EmulatedDevice::LastLiveFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return liveFrame_;
}

bool EmulatedDevice::InConfig() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inConfig_;
}

int EmulatedDevice::LiveLightStarts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return liveLightStarts_;
}

void EmulatedDevice::SetLinkUp(bool up) {
  std::lock_guard<std::mutex> lock(mutex_);
  linkUp_ = up;
}

std::vector<uint8_t> EmulatedDevice::Memory(MemoryId memory) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return memory < memories_.size() ? memories_[memory].bytes : std::vector<uint8_t>();
}

// The size never changes. Writing 3 bytes into a 6-byte memory changes bytes 0-2 and keeps the
// rest, and extra bytes are ignored.
void EmulatedDevice::SetMemory(MemoryId memory, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (memory >= memories_.size()) return;
  std::vector<uint8_t>& target = memories_[memory].bytes;
  std::copy_n(bytes.begin(), std::min(bytes.size(), target.size()), target.begin());
}

// Only named memories, in the order they were added.
std::vector<std::pair<std::string, std::vector<uint8_t>>> EmulatedDevice::DumpedMemories() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> dumped;
  for (const MemoryArea& m : memories_) {
    if (!m.dumpName.empty()) dumped.emplace_back(m.dumpName, m.bytes);
  }
  return dumped;
}

void EmulatedDevice::SendNotification(uint16_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  SendNotificationLocked(code);
}

// Code 0x0401 goes out as {notifyReportId, 0x01, 0x04}. While unplugged, Deliver drops it.
void EmulatedDevice::SendNotificationLocked(uint16_t code) {
  const uint8_t report[3] = {face_.notifyReportId, static_cast<uint8_t>(code & 0xFF),
                             static_cast<uint8_t>(code >> 8)};
  Deliver(report, sizeof(report));
}

void EmulatedDevice::ChangeProfileOnDevice(uint8_t profile) {
  ChangeParamOnDevice(0, profile);
}

// When at is outside, neither the memory changes nor a notification is sent.
void EmulatedDevice::ChangeParamOnDevice(size_t at, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t>& params = memories_[params_].bytes;
  if (at >= params.size()) return;
  params[at] = value;
  SendNotificationLocked(kNotifySettingsChanged);
}

// nth counts reports of any command from this call on.
void EmulatedDevice::DropReplyTo(int nth) {
  AddFault({CommandFault::Kind::DropReply, CommandFault::kAnyCommand, nth});
}

void EmulatedDevice::LateReplyTo(int nth, std::chrono::milliseconds delay) {
  CommandFault fault{CommandFault::Kind::LateReply, CommandFault::kAnyCommand, nth};
  fault.delay = delay;
  AddFault(fault);
}

void EmulatedDevice::StrayReplyBefore(int nth) {
  AddFault({CommandFault::Kind::StrayReply, CommandFault::kAnyCommand, nth});
}

// status fills the fourth field of CommandFault.
void EmulatedDevice::StatusOn(int nth, uint8_t status) {
  AddFault({CommandFault::Kind::StatusError, CommandFault::kAnyCommand, nth, status});
}

void EmulatedDevice::UnplugOn(int nth) {
  AddFault({CommandFault::Kind::Unplug, CommandFault::kAnyCommand, nth});
}

void EmulatedDevice::AddFault(const CommandFault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.Add(fault);
}

int EmulatedDevice::CommandReportsSeen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_.ReportsSeen();
}

// nullopt makes Execute answer kStatusUnknownCommand.
std::optional<uint8_t> EmulatedDevice::ExecuteOwn(uint8_t, size_t, size_t, const uint8_t*,
                                                  uint8_t*) {
  return std::nullopt;
}

void EmulatedDevice::OnOtherReport(const uint8_t*, size_t) {}

// Caller holds mutex_ for deviceId_. The report is due at the bus's answer time plus late.
void EmulatedDevice::Deliver(const uint8_t* report, size_t length, std::chrono::milliseconds late) {
  if (deviceId_ == 0) return;
  bus_.DeliverInput(deviceId_, face_.interfaceNumber, report, length, bus_.AnswerTime() + late);
}

// Offset is little-endian in bytes 5 and 6. fits subtracts only after checking offset <= size, so
// nothing wraps. With a 34-byte memory, offset 30 and length 4 pass, while length 5 is refused
// with kStatusOutOfRange.
uint8_t EmulatedDevice::Execute(const Report& request, uint8_t* data) {
  const uint8_t command = request[kCommandByte];
  const size_t length = request[kLengthByte];
  const size_t offset = static_cast<size_t>(request[kOffsetLo] | (request[kOffsetHi] << 8));
  const uint8_t* payload = request.data() + kDataStart;
  const auto fits = [&](size_t size) {
    return length <= kMaxChunk && offset <= size && length <= size - offset;
  };
  const auto move = [&](Access access, std::vector<uint8_t>& memory) -> uint8_t {
    if (!fits(memory.size())) return kStatusOutOfRange;
    if (access == Access::Read) {
      std::memcpy(data, memory.data() + offset, length);
    } else {
      std::memcpy(memory.data() + offset, payload, length);
    }
    return kStatusOk;
  };

  // The shared commands come first, so no memory map entry can take over their codes.
  switch (command) {
    case kBeginConfig:
      inConfig_ = true;
      return kStatusOk;
    case kEndConfig:
      inConfig_ = false;
      return kStatusOk;
    case kReadParams:
      return move(Access::Read, memories_[params_].bytes);
    case kWriteParams:
      return move(Access::Write, memories_[params_].bytes);
    case kReadPowerStatus:
      return move(Access::Read, memories_[power_].bytes);
    case kStreamLiveFrame:
      if (!fits(kLiveFrameCapacity)) return kStatusOutOfRange;
      // A frame arrives in chunks at growing offsets. Chunks at 0 and 56, each 56 bytes long,
      // leave a 112-byte frame, and any gap is zero-filled.
      if (offset == 0) liveFrame_.clear();  // a new frame begins
      if (liveFrame_.size() < offset + length) liveFrame_.resize(offset + length, 0);
      std::memcpy(liveFrame_.data() + offset, payload, length);
      return kStatusOk;
    case kLiveLightOn:
      ++liveLightStarts_;
      return kStatusOk;
    case kLinkQuery:
      // The answer goes in byte 0 of the reply's data.
      data[0] = linkUp_ ? 0xFF : 0x00;
      return kStatusOk;
    default:
      break;
  }
  for (const MemoryCommand& c : memoryMap_) {
    if (c.command == command) return move(c.access, memories_[c.memory].bytes);
  }
  return ExecuteOwn(command, length, offset, payload, data).value_or(kStatusUnknownCommand);
}

// Only the first kReportSize bytes are used. OnOtherReport runs without the lock.
void EmulatedDevice::OnOutputReport(const uint8_t* report, size_t length) {
  if (!report) return;
  // Anything but a whole command report is not for the command channel.
  if (length < kReportSize || report[0] != kCommandReportId) {
    OnOtherReport(report, length);
    return;
  }
  Report request;
  std::copy_n(report, kReportSize, request.begin());

  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The fault counter runs before the checksum check, so damaged reports count too.
    const FaultOutcome fault = faults_.OnCommandReport(request[kCommandByte]);
    if (!fault.unplug) {
      Report reply{};
      // Echoes the report id, command, length and offset. Bytes 1-2 are overwritten by
      // StoreChecksum.
      std::copy_n(request.begin(), kStatusByte, reply.begin());
      uint8_t status;
      const bool damaged =
          fault.badChecksum ||
          Checksum(request.data()) != (request[kChecksumLo] | (request[kChecksumHi] << 8));
      if (damaged) {
        status = kBadChecksumStatus;  // not executed
      } else if (fault.status && *fault.status != kStatusOk) {
        status = *fault.status;  // the firmware refused: nothing stored
      } else {
        status = Execute(request, reply.data() + kDataStart);
      }
      // A fault's status replaces whatever status was chosen above, including the checksum
      // refusal.
      if (fault.status) status = *fault.status;
      reply[kStatusByte] = status;
      StoreChecksum(&reply);
      // The command has already run, so its effects persist even though no reply is queued.
      if (fault.dropReply) return;  // carried out, but the answer is lost

      // The stray reply echoes the request with another command code and status OK, and it is
      // queued at once. The real reply may still be delayed.
      if (fault.strayReply) {
        Report other{};
        std::copy_n(request.begin(), kStatusByte, other.begin());
        other[kCommandByte] = request[kCommandByte] == kLiveLightOn ? kReadLedMap : kLiveLightOn;
        other[kStatusByte] = kStatusOk;
        StoreChecksum(&other);
        Deliver(other.data(), other.size());
      }
      Deliver(reply.data(), reply.size(), fault.delay.value_or(std::chrono::milliseconds(0)));
      return;
    }
  }
  // No reply is sent. Unplug runs after the lock is released because it takes the lock itself and
  // then calls the bus.
  platform::DebugLine(platform::LogCategory::Sim,
                      std::string(face_.kind) + " unplugs itself on a command report");
  Unplug();
}

}  // namespace orvik::sim
