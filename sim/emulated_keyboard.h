// An emulated keyboard: USB interface 1 with a consumer-control collection
// (collection 3, page 0x000C usage 0x0001, notifications, report id 3) and
// the vendor command collection (collection 4, page 0xFF1C usage 0x92,
// report id 4, 64-byte input and output reports), behind the firmware model
// of the command protocol.
//
// Collections 1 and 2 of the interface are a system-control and a mouse
// collection as such keyboards carry them, so that the command and
// notification collections have the numbers 3 and 4.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/command_faults.h"
#include "sim/virtual_hid_bus.h"

namespace orvik::sim {

class EmulatedKeyboard : public InterfaceModel {
 public:
  static constexpr int kInterfaceNumber = 1;
  static constexpr uint8_t kCommandReportId = 4;
  static constexpr uint8_t kNotifyReportId = 3;
  static constexpr int kKeyCount = 126;
  static constexpr int kProfileCount = 3;
  static constexpr int kProfileBlockSize = 25;
  static constexpr size_t kParamMemorySize = 128;
  static constexpr size_t kKeyBlockSize = 512;
  static constexpr size_t kCustomPageSize = 512;
  static constexpr int kCustomPageCount = 8;
  static constexpr uint8_t kMacroCapacityUnits = 32;  // x 128 bytes, by default
  static constexpr size_t kMacroMemorySize = kMacroCapacityUnits * size_t{128};
  static constexpr size_t kReportSize = 64;  // command reports, report id included
  static constexpr size_t kMaxChunk = 56;    // payload bytes per command report
  static constexpr size_t kDeviceInfoSize = 34;
  static constexpr size_t kLedMapSize = kKeyBlockSize / 3;  // one byte per key position
  static constexpr size_t kLiveFrameCapacity = 512;
  static constexpr int kMatrixRows = 6;  // key index = row x kMatrixColumns + column
  static constexpr int kMatrixColumns = 21;

  // The assignment {type, p1, p2} each key index has from the factory, as
  // the keyboard holds it at the key's position of its key block.
  using KeyAssignmentBytes = std::array<uint8_t, 3>;
  static const std::array<KeyAssignmentBytes, kKeyCount>& FactoryKeyTable();

  // Where the firmware keeps key index k (0..125): it scans its matrix column
  // by column, so position = column x kMatrixRows + row. -1 when out of range.
  static int PositionOfKey(int keyIndex);
  // The key index at a position, -1 for the unused positions 126..169.
  static int KeyAtPosition(int position);

  // The report descriptor of interface 1 (four top-level collections).
  static const std::vector<uint8_t>& ReportDescriptor();

  // The bus must outlive the keyboard. Plug() puts it on the bus.
  EmulatedKeyboard(VirtualHidBus& bus, uint16_t vendorId, uint16_t productId, uint16_t version);
  ~EmulatedKeyboard() override;  // unplugs

  void Plug();
  void Unplug();
  // Its nodes refuse opens with access from now on (or no more), this plug
  // and the later ones, as the nodes of a keyboard that no udev rule gives
  // the user (VirtualHidBus::Plug).
  void SetAccessRefused(bool refused);
  // A model with another macro memory (units of 128 bytes, 1..255; the
  // record's byte holds no more): the memory is cleared and the
  // device-information record reports the new size. Set before the host
  // reads the record.
  void SetMacroCapacity(uint8_t units);
  bool IsPlugged() const;
  int DeviceId() const;  // 0 while unplugged

  // ---- Firmware state, readable and settable by tests (locked) ----
  std::array<uint8_t, 34> DeviceInfo() const;
  std::vector<uint8_t> KeyBlock() const;     // kKeyBlockSize bytes; 3 per position
  std::vector<uint8_t> LedMap() const;       // kLedMapSize bytes; LED slot per position, 0xFF none
  std::vector<uint8_t> ParamMemory() const;  // kParamMemorySize bytes; byte 0 = active profile
  std::vector<uint8_t> CustomPage(int page) const;  // kCustomPageSize bytes
  std::vector<uint8_t> MacroMemory() const;         // capacity bytes
  std::vector<uint8_t> LastLiveFrame() const;       // bytes of the last stream-light transfer
  std::array<uint8_t, 6> PowerStatus() const;
  void SetPowerStatus(const std::array<uint8_t, 6>& status);
  void SetParamMemory(const std::vector<uint8_t>& bytes);  // copies up to kParamMemorySize
  void SetKeyBlock(const std::vector<uint8_t>& bytes);     // copies up to kKeyBlockSize
  bool InConfig() const;                                   // between begin and end
  int LiveLightStarts() const;

  // ---- Notifications on the consumer collection ----
  // Changes the active profile on the device and sends 0x0401.
  void ChangeProfileOnDevice(uint8_t profile);
  // Changes byte `byte` (0..25) of a profile's settings block, as the
  // keyboard's own key combinations do, and sends 0x0401.
  void ChangeSettingOnDevice(uint8_t profile, uint8_t byte, uint8_t value);
  void PressKey(uint8_t position);    // 0x0500 + position
  void ReleaseKey(uint8_t position);  // 0x0600 + position
  void SendNotification(uint16_t code);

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
  // Status byte answered to a report whose checksum is wrong.
  static constexpr uint8_t kBadChecksumStatus = 0xFF;
  int CommandReportsSeen() const;

  // InterfaceModel
  void OnOutputReport(const uint8_t* report, size_t length) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvik::sim
