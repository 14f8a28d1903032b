#include "hid/device_binding.h"

#include "platform/debug_log.h"

namespace orvik::hid {
namespace {

using platform::DebugLine;
using platform::LogCategory;

// Rows of a kind the program has no registration for (a hub) are ignored.
bool KindHasDevices(DeviceKind kind) { return kinds::FindKind(kind) != nullptr; }

void Log(const std::string& line) {
  DebugLine(LogCategory::Discovery, line);
}

// The partner slot of a paired command slot when it is bound and names this
// slot back; -1 otherwise.
int ConnectedPartner(const SlotList& slots, size_t slot) {
  const SupportedDeviceEntry entry = slots.Slot(slot);
  if (entry.paired == 0 || entry.partnerIndex >= slots.Size() || entry.partnerIndex == slot) {
    return -1;
  }
  const SupportedDeviceEntry partner = slots.Slot(entry.partnerIndex);
  if (partner.connected == 0 || partner.path.empty() || partner.paired == 0 ||
      partner.partnerIndex != slot) {
    return -1;
  }
  return entry.partnerIndex;
}

int FindByIdentity(const std::vector<BindableDevice*>& devices, const SupportedDeviceEntry& row) {
  for (size_t i = 0; i < devices.size(); ++i) {
    if (SameIdentity(devices[i]->GetDeviceEntry(), row)) return static_cast<int>(i);
  }
  return -1;
}

// Attaches the connected notification collection of the row's vendor,
// product and kind, when there is one and the device has none.
void AttachNotifyOf(const SlotList& slots, BindableDevice& d, const SupportedDeviceEntry& row) {
  if (d.IsNotifyAttached()) return;
  for (size_t i = 0; i < slots.Size(); ++i) {
    const SupportedDeviceEntry notify = slots.Slot(i);
    if (notify.role != ROLE_NOTIFY || notify.connected == 0 || notify.path.empty()) continue;
    if (notify.vendorId != row.vendorId || notify.productId != row.productId ||
        notify.kind != row.kind) {
      continue;
    }
    if (!d.AttachNotify(notify.path)) Log("the notification collection did not open");
    return;
  }
}

// Opens the device's channel on the slot and takes the slot as its identity.
BindOutcome OpenOn(const SlotList& slots, BindableDevice& d, int device,
                   const SupportedDeviceEntry& entry) {
  if (!d.Comm().Open(entry.path, entry.kind == DeviceKind::WirelessMouse)) {
    Log("arrival: the command collection did not open");
    return {BindAction::Failed, device};
  }
  d.SetDeviceEntry(entry);
  // The notification collection came first when the device was not yet
  // bound by this slot (a receiver plugged in without the cable).
  AttachNotifyOf(slots, d, entry);
  return {BindAction::CommandOpened, device};
}

// Moves the device to slot `to`: reopens its channel there, takes the slot as
// identity and re-attaches the notification collection of that slot's model.
BindOutcome SwitchOver(const SlotList& slots, const std::vector<BindableDevice*>& devices,
                       int device, size_t to) {
  BindableDevice& d = *devices[static_cast<size_t>(device)];
  const SupportedDeviceEntry target = slots.Slot(to);
  d.Comm().Close();
  d.DetachNotify();
  if (!d.Comm().Open(target.path, target.kind == DeviceKind::WirelessMouse)) {
    Log("switch-over: the command collection of slot " + std::to_string(to) + " did not open");
    return {BindAction::CommandClosed, device};
  }
  d.SetDeviceEntry(target);
  Log("switch-over to slot " + std::to_string(to) +
      (target.kind == DeviceKind::WirelessMouse ? " (wireless)" : " (cable)"));
  AttachNotifyOf(slots, d, target);
  return {BindAction::SwitchedOver, device};
}

}  // namespace

const char* ToString(BindAction action) {
  switch (action) {
    case BindAction::None:
      return "none";
    case BindAction::CommandOpened:
      return "command opened";
    case BindAction::CommandClosed:
      return "command closed";
    case BindAction::SwitchedOver:
      return "switched over";
    case BindAction::NotifyAttached:
      return "notify attached";
    case BindAction::NotifyDetached:
      return "notify detached";
    case BindAction::Failed:
      return "failed";
  }
  return "?";
}

bool SameIdentity(const SupportedDeviceEntry& a, const SupportedDeviceEntry& b) {
  return a.vendorId == b.vendorId && a.productId == b.productId &&
         a.interfaceNumber == b.interfaceNumber && a.collectionNumber == b.collectionNumber &&
         a.kind == b.kind && a.role == b.role && a.usagePage == b.usagePage && a.usage == b.usage;
}

bool SameModel(const SupportedDeviceEntry& a, const SupportedDeviceEntry& b) {
  return a.vendorId == b.vendorId && a.productId == b.productId &&
         ObjectKind(a.kind) == ObjectKind(b.kind);
}

BindOutcome BindArrival(const SlotList& slots, const std::vector<BindableDevice*>& devices,
                        size_t slot) {
  if (slot >= slots.Size()) return {};
  const SupportedDeviceEntry entry = slots.Slot(slot);
  if (!KindHasDevices(entry.kind)) return {};

  if (entry.role == ROLE_NOTIFY) {
    for (size_t i = 0; i < devices.size(); ++i) {
      BindableDevice& d = *devices[i];
      if (d.IsNotifyAttached() || !SameModel(d.GetDeviceEntry(), entry)) continue;
      if (!d.AttachNotify(entry.path)) {
        Log("arrival: the notification collection did not open");
        return {BindAction::Failed, static_cast<int>(i)};
      }
      return {BindAction::NotifyAttached, static_cast<int>(i)};
    }
    return {};
  }
  if (entry.role != ROLE_COMMAND) return {};

  const int partner = ConnectedPartner(slots, slot);
  if (partner >= 0) {
    // The receiver's arrival leaves a mouse on its cable where it is.
    if (entry.kind == DeviceKind::WirelessMouse) return {};
    const SupportedDeviceEntry partnerRow = slots.Slot(static_cast<size_t>(partner));
    int device = FindByIdentity(devices, partnerRow);
    if (device < 0) device = FindByIdentity(devices, entry);
    if (device < 0) return {};
    if (!devices[static_cast<size_t>(device)]->Comm().IsOpen()) {
      // Not on the partner after all (it never opened there): a plain arrival.
      return OpenOn(slots, *devices[static_cast<size_t>(device)], device, entry);
    }
    if (SameIdentity(devices[static_cast<size_t>(device)]->GetDeviceEntry(), entry)) return {};
    return SwitchOver(slots, devices, device, slot);
  }

  int device = FindByIdentity(devices, entry);
  // A paired device also binds through its partner's row: the receiver of a
  // mouse plugged in without the cable reaches the mouse's device object.
  if (device < 0 && entry.paired != 0 && entry.partnerIndex < slots.Size()) {
    device = FindByIdentity(devices, slots.Slot(entry.partnerIndex));
  }
  if (device < 0) return {};
  BindableDevice& d = *devices[static_cast<size_t>(device)];
  if (d.Comm().IsOpen()) return {};
  return OpenOn(slots, d, device, entry);
}

BindOutcome BindRemoval(const SlotList& slots, const std::vector<BindableDevice*>& devices,
                        size_t slot) {
  if (slot >= slots.Size()) return {};
  const SupportedDeviceEntry entry = slots.Slot(slot);
  if (!KindHasDevices(entry.kind)) return {};

  if (entry.role == ROLE_NOTIFY) {
    for (size_t i = 0; i < devices.size(); ++i) {
      BindableDevice& d = *devices[i];
      const SupportedDeviceEntry& id = d.GetDeviceEntry();
      // The notification collection of the slot the device is bound to.
      if (!d.IsNotifyAttached() || id.vendorId != entry.vendorId ||
          id.productId != entry.productId || id.kind != entry.kind) {
        continue;
      }
      d.DetachNotify();
      return {BindAction::NotifyDetached, static_cast<int>(i)};
    }
    return {};
  }
  if (entry.role != ROLE_COMMAND) return {};

  // The slot's path is already cleared: match by the identity.
  const int device = FindByIdentity(devices, entry);
  if (device < 0) return {};
  BindableDevice& d = *devices[static_cast<size_t>(device)];
  if (!d.Comm().IsOpen()) return {};
  const int partner = ConnectedPartner(slots, slot);
  if (partner >= 0) return SwitchOver(slots, devices, device, static_cast<size_t>(partner));
  d.Comm().Close();
  return {BindAction::CommandClosed, device};
}

}  // namespace orvik::hid
