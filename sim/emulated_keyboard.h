// An emulated keyboard: USB interface 1 with a consumer-control collection
// (collection 3, page 0x000C usage 0x0001, notifications, report id 3) and
// the vendor command collection (collection 4, page 0xFF1C usage 0x92,
// report id 4, 64-byte input and output reports), on the firmware every
// emulated device shares (sim/emulated_device.h). What the keyboard adds is
// its memory map: the device-information record (0x03), the key block
// (0x07 read, 0x09 write), the LED map (0x1B), eight custom colour pages
// (0x0B) and the macro memory (0x15), each built from the keyboard's own
// factory tables; and its key notifications.
//
// Collections 1 and 2 of the interface are a system-control and a mouse
// collection as such keyboards carry them, so that the command and
// notification collections have the numbers 3 and 4.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/emulated_device.h"

namespace orvik::sim {

class EmulatedKeyboard : public EmulatedDevice {
 public:
  static constexpr int kInterfaceNumber = 1;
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
  static constexpr size_t kLedMapSize = kKeyBlockSize / 3;  // one byte per key position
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

  // A model with another macro memory (units of 128 bytes, 1..255; the
  // record's byte holds no more): the memory is cleared and the
  // device-information record reports the new size. Set before the host
  // reads the record.
  void SetMacroCapacity(uint8_t units);

  // ---- Firmware state, readable and settable by tests (locked) ----
  std::array<uint8_t, kDeviceInfoSize> DeviceInfo() const;
  std::vector<uint8_t> KeyBlock() const;  // kKeyBlockSize bytes; 3 per position
  std::vector<uint8_t> LedMap() const;    // kLedMapSize bytes; LED slot per position, 0xFF none
  std::vector<uint8_t> CustomPage(int page) const;      // kCustomPageSize bytes
  std::vector<uint8_t> MacroMemory() const;             // capacity bytes
  void SetKeyBlock(const std::vector<uint8_t>& bytes);  // copies up to kKeyBlockSize

  // ---- Notifications on the consumer collection ----
  // Changes byte `byte` (0..25) of a profile's settings block, as the
  // keyboard's own key combinations do, and sends 0x0401.
  void ChangeSettingOnDevice(uint8_t profile, uint8_t byte, uint8_t value);
  void PressKey(uint8_t position);    // 0x0500 + position
  void ReleaseKey(uint8_t position);  // 0x0600 + position

 private:
  MemoryId info_ = 0;
  MemoryId keyBlock_ = 0;
  MemoryId ledMap_ = 0;
  MemoryId customPages_ = 0;
  MemoryId macros_ = 0;
};

}  // namespace orvik::sim
