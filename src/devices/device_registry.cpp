/*
 * Turns device-bar option rows into drivers. A row is matched to the supported-device table by
 * vendor id, product id, kind and subtype; the factory's driver is then set up from the kind's
 * page row. The start-up check runs the same lookup through SupportedRowOf, so rows it reports are
 * ones driver creation would turn down.
 */
#include "devices/device_registry.h"

namespace orvik::devices {
namespace {

// The supported-device row of an option row's model (its command
// collection); the table's size when none.
size_t SupportedRowOf(const DeviceOptionEntry& option) {
  // Linear scan, and the first matching row wins.
  const auto& supported = hid::SupportedDeviceTable();
  for (size_t i = 0; i < supported.size(); ++i) {
    const hid::SupportedDeviceEntry& candidate = supported[i];
    if (candidate.vendorId == option.vendorId && candidate.productId == option.productId &&
        hid::ObjectKind(candidate.kind) == option.kind && candidate.role == option.subtype) {
      return i;
    }
  }
  return supported.size();
}

}  // namespace

const DeviceOptionEntry& OwnOptionRow(size_t optionRow) {
  const auto& options = DeviceOptionTable();
  // optionRow is used as given, relying on the caller to pass a row of the table.
  const DeviceOptionEntry& option = options[optionRow];
  const kinds::KindRegistration* registration = kinds::FindKind(option.kind);
  // A kind that is unregistered or has no models keeps its own row.
  if (registration == nullptr || registration->models.empty()) return option;
  // Every model shares the first model's row, for example for its bar item and device index.
  return options[static_cast<size_t>(registration->models.front().optionRow)];
}

std::unique_ptr<CCorvaneUSBDevice> CreateDriverForOptionRow(size_t optionRow, DriverFactory factory,
                                                            platform::HidPlatform* platform,
                                                            size_t* supportedRow) {
  const auto& options = DeviceOptionTable();
  // Unlike OwnOptionRow, this checks the row is in range and returns null when it is not.
  if (optionRow >= options.size() || factory == nullptr) return nullptr;
  const DeviceOptionEntry& option = options[optionRow];
  const auto& supported = hid::SupportedDeviceTable();
  const size_t found = SupportedRowOf(option);
  if (found == supported.size()) return nullptr;
  const kinds::KindRegistration* registration = kinds::FindKind(option.kind);
  if (registration == nullptr) return nullptr;
  std::unique_ptr<CCorvaneUSBDevice> driver = factory(platform);
  // A driver of the wrong kind is destroyed here when the unique_ptr goes out of scope, and the
  // caller gets null.
  if (!driver || driver->GetKind() != registration->kind) return nullptr;
  // Counts, power mode and light configuration come from the kind's page row, not from the model.
  const DevicePageEntry& page = DevicePageTable()[kinds::PageRowOf(*registration)];
  driver->SetKeyCount(page.keyCount);
  driver->SetLedCount(page.ledCount);
  driver->SetPowerLevel(page.powerMode);
  driver->SetDeviceFolder(registration->kindName);
  driver->SetConfigName(page.lightControlName);
  driver->SetDeviceEntry(supported[found]);
  // Uses the first model's device index, so all models of one kind report the same index.
  driver->SetDeviceIndex(OwnOptionRow(optionRow).deviceTypeIndex);
  // supportedRow is optional, and it is written only on success.
  if (supportedRow) *supportedRow = found;
  return driver;
}

std::vector<RowRefusal> RefusedOptionRows(std::span<const kinds::DeviceKind> drivenKinds) {
  std::vector<RowRefusal> refused;
  const auto& options = DeviceOptionTable();
  for (size_t row = 0; row < options.size(); ++row) {
    const DeviceOptionEntry& option = options[row];
    bool driven = false;
    // A row counts as driven if any of the given kinds maps to its object kind.
    for (kinds::DeviceKind kind : drivenKinds) driven = driven || kinds::ObjectKind(kind) == option.kind;
    if (!driven) continue;
    const kinds::KindRegistration* registration = kinds::FindKind(option.kind);
    const char* reason = nullptr;
    // The checks run in order and only the first reason is kept: a row with ids (0, 0) is reported
    // for that even if no supported row names it either.
    if (option.vendorId == 0 && option.productId == 0) {
      reason = "its model has no USB ids (0, 0)";
    } else if (registration == nullptr || !registration->hid) {
      reason = "the HID collections of its kind are not known";
    } else if (SupportedRowOf(option) == hid::SupportedDeviceTable().size()) {
      reason = "no row of the supported-device table names its model";
    }
    if (reason != nullptr) refused.push_back({row, option.kind, reason});
  }
  return refused;
}

}  // namespace orvik::devices
