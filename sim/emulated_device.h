// The firmware every emulated device shares, whatever its kind:
//  - the command channel on its vendor collection: 64-byte reports with
//    report id 4, a checksum over bytes 3..63 in bytes 1-2, the command in
//    byte 3, the chunk's length in byte 4 (at most 56) and offset in bytes
//    5-6, its payload from byte 8; each answered by one reply that echoes
//    bytes 0..6 and carries a status in byte 7 and the data from byte 8;
//  - the faults it can be told to commit on that channel (sim/command_faults.h);
//  - the notifications it sends on its consumer collection (a 16-bit code);
//  - its memories, each a run of bytes the host reads or writes in chunks
//    at an offset.
//
// The commands every kind answers alike are handled here: begin and end of
// a configuration sequence (0x01, 0x02), the parameter memory (0x05 read,
// 0x06 write; byte 0 is the active profile), the live-light frame (0x12)
// and its start (0x1C), the power status (0x1A) and the link query (0xAA).
// A kind adds its report descriptor, the memories of its own with the read
// and write commands that move them (its memory map), and any command of
// its own (ExecuteOwn).
//
// Threads: the bus calls OnOutputReport on the writer's thread; tests and
// the simulation call the rest from any thread. One lock guards all of a
// device's state; a kind's hooks run with it held.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/command_faults.h"
#include "sim/virtual_hid_bus.h"

namespace orvik::sim {

// A byte a kind's factory table sets in a block of its memory.
struct FactoryByte {
  size_t at;
  uint8_t value;
};

// `size` zero bytes holding `profiles` blocks `stride` bytes apart, each
// set from `block`. Bytes that fall outside the memory are left out.
std::vector<uint8_t> ProfileBlocks(size_t size, size_t stride, int profiles,
                                   std::span<const FactoryByte> block);

class EmulatedDevice : public InterfaceModel {
 public:
  static constexpr uint8_t kCommandReportId = 4;
  static constexpr size_t kReportSize = 64;  // command reports, report id included
  static constexpr size_t kMaxChunk = 56;    // payload bytes per command report
  static constexpr size_t kDeviceInfoSize = 34;
  static constexpr size_t kPowerStatusSize = 6;
  static constexpr size_t kLiveFrameCapacity = 512;
  // Status byte answered to a report whose checksum is wrong.
  static constexpr uint8_t kBadChecksumStatus = 0xFF;
  static constexpr uint8_t kStatusOk = 0x00;
  static constexpr uint8_t kStatusOutOfRange = 0xFE;
  static constexpr uint8_t kStatusUnknownCommand = 0xFF;

  // How the device shows itself on the bus.
  struct Face {
    const char* kind = "device";  // names the device in the log
    int interfaceNumber = 0;
    std::vector<uint8_t> reportDescriptor;
    uint8_t notifyReportId = 0;  // the consumer collection's input report
  };

  using MemoryId = size_t;
  enum class Access { Read, Write };
  // One line of a kind's memory map: `command` reads or writes `memory` at
  // the request's offset and length; a chunk beyond the memory's end is
  // refused with 0xFE and moves nothing.
  struct MemoryCommand {
    uint8_t command;
    Access access;
    MemoryId memory;
  };

  // The bus must outlive the device. Plug() puts it on the bus.
  // factoryParams: the parameter memory as it leaves the factory.
  EmulatedDevice(VirtualHidBus& bus, uint16_t vendorId, uint16_t productId, uint16_t version,
                 Face face, std::vector<uint8_t> factoryParams);
  // Unplugs. A kind's destructor must unplug first itself: the bus may be
  // calling the device from another thread until then, and the kind's part
  // is gone by the time this runs.
  ~EmulatedDevice() override;
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  const char* Kind() const { return face_.kind; }

  void Plug();
  void Unplug();
  // Its nodes refuse opens with access from now on (or no more), this plug
  // and the later ones, as the nodes of a device that no udev rule gives
  // the user (VirtualHidBus::Plug).
  void SetAccessRefused(bool refused);
  bool IsPlugged() const;
  int DeviceId() const;  // 0 while unplugged

  // ---- Firmware state, readable and settable by tests (locked) ----
  std::vector<uint8_t> ParamMemory() const;                // byte 0 = active profile
  void SetParamMemory(const std::vector<uint8_t>& bytes);  // copies up to its size
  std::array<uint8_t, kPowerStatusSize> PowerStatus() const;
  void SetPowerStatus(const std::array<uint8_t, kPowerStatusSize>& status);
  std::vector<uint8_t> LastLiveFrame() const;  // bytes of the last stream-light transfer
  bool InConfig() const;                       // between begin and end
  int LiveLightStarts() const;
  // What the link query answers: up (the default, and always so on a cable)
  // or down (a receiver that has lost its device).
  void SetLinkUp(bool up);

  // Any memory by its id (the kinds hand out theirs), and the ones a look
  // at what the program wrote wants, as (name, bytes): "params", and what
  // the kind added with a name to dump under.
  std::vector<uint8_t> Memory(MemoryId memory) const;
  void SetMemory(MemoryId memory, const std::vector<uint8_t>& bytes);  // copies up to its size
  std::vector<std::pair<std::string, std::vector<uint8_t>>> DumpedMemories() const;

  // ---- Notifications on the consumer collection ----
  void SendNotification(uint16_t code);
  // The device changes its active profile by itself and sends 0x0401.
  void ChangeProfileOnDevice(uint8_t profile);
  // The device changes byte `at` of its parameter memory by itself (its own
  // key combinations) and sends 0x0401. Nothing when `at` is outside.
  void ChangeParamOnDevice(size_t at, uint8_t value);

  // ---- Fault injection (each applies to command reports) ----
  // The n-th command report from now (1 = the next one) gets no reply (it is
  // carried out; only the answer is lost).
  void DropReplyTo(int nth);
  // The reply to the n-th command report becomes readable this much later
  // than it would (it is carried out at once). Replies queue in order, so
  // later replies wait behind it, as they do on a device that answers in turn.
  void LateReplyTo(int nth, std::chrono::milliseconds delay);
  // Before the reply to the n-th command report, a reply echoing another
  // command is delivered.
  void StrayReplyBefore(int nth);
  // The reply to the n-th command report carries this status byte; with an
  // error status the command is not carried out (a write stores nothing).
  void StatusOn(int nth, uint8_t status);
  // The device is unplugged when the n-th command report arrives (no reply).
  void UnplugOn(int nth);
  // Any fault, for a given command or any (sim/command_faults.h).
  void AddFault(const CommandFault& fault);
  int CommandReportsSeen() const;

  // InterfaceModel
  void OnOutputReport(const uint8_t* report, size_t length) final;

 protected:
  // Adds a memory of `bytes` (its factory content) and returns its id; with
  // a dump name it is among DumpedMemories(). Constructors only: before
  // the device is plugged.
  MemoryId AddMemory(std::vector<uint8_t> bytes, std::string dumpName = {});
  // Which memory each of the kind's read and write commands moves.
  // Constructors only.
  void MapCommands(std::span<const MemoryCommand> commands);

  // The device's lock, for a kind's own state and for the *Locked calls.
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex_); }
  // Caller holds Lock().
  std::vector<uint8_t>& MemoryLocked(MemoryId memory) { return memories_[memory].bytes; }
  const std::vector<uint8_t>& MemoryLocked(MemoryId memory) const {
    return memories_[memory].bytes;
  }
  void SendNotificationLocked(uint16_t code);

  // A command the memory map and the shared commands do not know, with the
  // lock held: its status, with the reply's data (at most kMaxChunk bytes)
  // in `data`; nullopt when the kind does not know it either (refused with
  // 0xFF).
  virtual std::optional<uint8_t> ExecuteOwn(uint8_t command, size_t length, size_t offset,
                                            const uint8_t* payload, uint8_t* data);
  // An output report that is not a whole command report (another report
  // id, or shorter), without the lock. Ignored unless the kind handles one.
  virtual void OnOtherReport(const uint8_t* report, size_t length);

 private:
  using Report = std::array<uint8_t, kReportSize>;
  struct MemoryArea {
    std::vector<uint8_t> bytes;
    std::string dumpName;
  };

  // Caller holds mutex_.
  uint8_t Execute(const Report& request, uint8_t* data);
  void Deliver(const uint8_t* report, size_t length,
               std::chrono::milliseconds late = std::chrono::milliseconds(0));

  VirtualHidBus& bus_;
  const uint16_t vendorId_;
  const uint16_t productId_;
  const uint16_t version_;
  const Face face_;

  mutable std::mutex mutex_;
  int deviceId_ = 0;
  bool accessRefused_ = false;
  std::vector<MemoryArea> memories_;
  std::vector<MemoryCommand> memoryMap_;
  MemoryId params_ = 0;
  MemoryId power_ = 0;
  std::vector<uint8_t> liveFrame_;
  bool inConfig_ = false;
  int liveLightStarts_ = 0;
  bool linkUp_ = true;
  CommandFaults faults_;
};

}  // namespace orvik::sim
