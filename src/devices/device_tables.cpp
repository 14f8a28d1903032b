/*
 * Builds the device bar's option and page tables from the kind registrations once, on first use,
 * through function-local statics. It also packs the option table into the fixed 1024-byte report
 * for a companion program. Rows come from each registration's models, and page rows from the
 * registrations in order.
 */
#include "devices/device_tables.h"

#include "kinds/device_kinds.h"

namespace orvik::devices {
namespace {

constexpr const char* kItemLayout = "XML/CustomControlXML/DeviceOption.xml";
constexpr const char* kGroup = "tab_header_device";
constexpr const char* kPowerSwitch = "device_power_switch";

constexpr DeviceOptionEntry Row(const char* kindName, int32_t typeIndex, int32_t vid, int32_t pid,
                                hid::DeviceKind kind) {
  // Every row gets the same item layout, group and power switch, a zero reserved block and subtype
  // 0.
  return {kItemLayout, kGroup, kPowerSwitch, kindName, {0, 0, 0}, typeIndex, vid, pid, kind, 0};
}

std::array<DeviceOptionEntry, kDeviceOptionRows> BuildOptionTable() {
  // A row no model names stays value-initialized, with null strings and zero ids and index.
  std::array<DeviceOptionEntry, kDeviceOptionRows> table{};
  // Each model takes the row it names (the registrations give every row
  // exactly one model).
  for (const kinds::KindRegistration* kind : kinds::kDeviceKinds) {
    for (const kinds::DeviceModel& model : kind->models) {
      // A model's optionRow is used directly as the index, so two models naming one row would
      // leave the later one.
      table[static_cast<size_t>(model.optionRow)] =
          Row(kind->kindName, model.deviceTypeIndex, model.vendorId, model.productId, kind->kind);
    }
  }
  return table;
}

std::array<DevicePageEntry, kDevicePageRows> BuildPageTable() {
  std::array<DevicePageEntry, kDevicePageRows> table{};
  for (size_t row = 0; row < kDevicePageRows; ++row) {
    // Page row i is registration i, so kDevicePageRows must not exceed the number of
    // registrations.
    const kinds::KindRegistration& kind = *kinds::kDeviceKinds[row];
    table[row] = {kind.ledCount,   kind.keyCount,   kind.powerMode,
                  kind.logoLed,    kind.pageLayout, kind.lightControlName};
  }
  return table;
}

}  // namespace

const std::array<DeviceOptionEntry, kDeviceOptionRows>& DeviceOptionTable() {
  static const std::array<DeviceOptionEntry, kDeviceOptionRows> kTable = BuildOptionTable();
  return kTable;
}

const std::array<DevicePageEntry, kDevicePageRows>& DevicePageTable() {
  static const std::array<DevicePageEntry, kDevicePageRows> kTable = BuildPageTable();
  return kTable;
}

std::array<uint8_t, 1024> BuildDeviceReport() {
  std::array<uint8_t, 1024> block{};
  size_t next = 0;
  auto put = [&](int32_t value) {
    // A value that no longer fits is dropped without notice. 1024 bytes hold 256 integers, which
    // after the 5 leading ones is 83 complete rows.
    if (next + 4 > block.size()) return;
    // Negative values go out in two's complement.
    const auto v = static_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) block[next++] = static_cast<uint8_t>(v >> (8 * b));
  };
  for (int32_t v : {2, 3, 0, 2}) put(v);
  const auto& table = DeviceOptionTable();
  put(static_cast<int32_t>(table.size()));
  for (const auto& row : table) {
    put(row.vendorId);
    put(row.productId);
    put(hid::KindNumber(row.kind));
  }
  return block;
}

}  // namespace orvik::devices
