/*
 * Keeps the slot list in step with the HID collections present and runs the thread that does so.
 * SlotList holds the supported-device table and a live copy of it, both behind one mutex. Each
 * pass of DeviceDiscovery lists the interfaces only while a slot is free, screens each path with
 * IsCandidate, opens the survivors to learn their usage page and usage, and binds them with
 * ClaimSlot. It then asks the platform about every bound path and frees the slots of those gone.
 * Each arrival and removal reaches the receiver with its slot index before the pass goes on.
 */
#include "hid/discovery.h"

#include <string>

#include "hid/hid_device_info.h"
#include "platform/debug_log.h"

namespace orvik::hid {

using platform::DebugLine;
using platform::LogCategory;

namespace {

// A slot counts as free only when both marks are cleared, the same pair that the constructor and
// ReleaseSlot reset together.
bool IsFree(const SupportedDeviceEntry& slot) { return slot.connected == 0 && slot.path.empty(); }

// The four values a path alone can give; usage page and usage are known only once the collection
// is opened.
bool SameInterface(const SupportedDeviceEntry& a, const SupportedDeviceEntry& b) {
  return a.vendorId == b.vendorId && a.productId == b.productId &&
         a.collectionNumber == b.collectionNumber && a.interfaceNumber == b.interfaceNumber;
}

// Adds usage page and usage, so two collections of one interface that differ only in usage bind to
// different rows.
bool SameCollection(const SupportedDeviceEntry& a, const SupportedDeviceEntry& b) {
  return SameInterface(a, b) && a.usagePage == b.usagePage && a.usage == b.usage;
}

std::vector<SupportedDeviceEntry> TableCopy() {
  const auto& table = SupportedDeviceTable();
  return {table.begin(), table.end()};
}

}  // namespace

// ---- SlotList ----

SlotList::SlotList() : SlotList(TableCopy()) {}

// Slots start as a copy of the table, so slot i always describes row i; only the connection mark
// and path are cleared.
SlotList::SlotList(std::vector<SupportedDeviceEntry> table) : table_(std::move(table)) {
  slots_ = table_;
  for (auto& slot : slots_) {
    slot.connected = 0;
    slot.path.clear();
  }
}

size_t SlotList::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.size();
}

SupportedDeviceEntry SlotList::Slot(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returning a default entry keeps a stale index held by the UI from reading past the vector.
  return index < slots_.size() ? slots_[index] : SupportedDeviceEntry{};
}

bool SlotList::AllSlotsBound() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& slot : slots_) {
    if (IsFree(slot)) return false;
  }
  return true;
}

// A cheap screen used before opening a path, since opening is the costly step and usage is still
// unknown here.
bool SlotList::IsCandidate(const SupportedDeviceEntry& entry) const {
  std::lock_guard<std::mutex> lock(mutex_);
  bool inTable = false;
  for (const auto& row : table_) inTable = inTable || SameInterface(row, entry);
  if (!inTable) return false;
  for (const auto& slot : slots_) {
    if (SameInterface(slot, entry) && IsFree(slot)) return true;
  }
  return false;
}

// On success *slot is set and entry gains the row's kind and role. It returns false when no row
// matches all six values or every matching slot is already bound; with duplicate rows the lowest
// free index is taken.
bool SlotList::ClaimSlot(SupportedDeviceEntry& entry, size_t* slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SupportedDeviceEntry* row = nullptr;
  for (const auto& candidate : table_) {
    if (SameCollection(candidate, entry)) {
      row = &candidate;
      break;
    }
  }
  if (!row) return false;
  entry.kind = row->kind;
  entry.role = row->role;
  for (size_t i = 0; i < slots_.size(); ++i) {
    SupportedDeviceEntry& s = slots_[i];
    if (SameCollection(s, entry) && IsFree(s)) {
      s.connected = 1;
      s.path = entry.path;
      *slot = i;
      return true;
    }
  }
  return false;
}

bool SlotList::ReleaseSlot(size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refusing an already free slot lets a second release of the same index do nothing and report no
  // removal.
  if (index >= slots_.size() || slots_[index].connected == 0) return false;
  slots_[index].connected = 0;
  slots_[index].path.clear();
  return true;
}

std::vector<size_t> SlotList::BoundSlots() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<size_t> bound;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].connected == 1) bound.push_back(i);
  }
  return bound;
}

// ---- DeviceDiscovery ----

DeviceDiscovery::DeviceDiscovery(SlotList& slots, DiscoveryReceiver& receiver,
                                 platform::HidPlatform* platform)
    : slots_(slots),
      receiver_(receiver),
      platform_(platform ? *platform : platform::CurrentHidPlatform()) {}

DeviceDiscovery::~DeviceDiscovery() { Stop(); }

void DeviceDiscovery::Start() {
  // A second Start while the thread runs is ignored, so there is never more than one thread on
  // stop_.
  if (thread_.joinable()) return;
  // The event is cleared so that a Start after Stop does not end the new thread at once.
  stop_.Reset();
  thread_ = std::thread([this] { Run(stop_); });
}

void DeviceDiscovery::Stop() {
  if (!thread_.joinable()) return;
  stop_.Signal();
  thread_.join();
}

void DeviceDiscovery::Run(const platform::StopEvent& stop) {
  firstPass_ = true;
  // Made before the first pass: whatever changes from then on is reported.
  std::string why;
  // The watch exists before the first pass, so a device plugged in during that pass still wakes a
  // later one. On failure, why gets the reason, which is shown once.
  std::unique_ptr<platform::HidChangeWatch> watch = platform_.WatchChanges(&why);
  auto fallBack = [](const std::string& reason) {
    platform::NoticeOnce(LogCategory::Discovery, "no change watch: " + reason,
                         "no device events (" + reason + "); looking for devices every " +
                             std::to_string(kPollInterval.count()) + " ms");
  };
  if (!watch) fallBack(why);
  int retries = 0;
  while (!stop.IsSignalled()) {
    const PassOutcome outcome = RunPass(stop);
    // A freed slot may be wanted by a collection already listed, so the next pass runs without
    // waiting, and the retry count is left as it is.
    if (outcome.slotFreed) continue;
    if (!watch) {
      if (stop.WaitFor(kPollInterval)) break;
      continue;
    }
    // A timeout of -1 means no timed retry is armed. With lookAgain the waits are 100, 200, 400,
    // 800 and 1600 ms, and after the fifth none is armed until a change resets the count.
    auto timeout = std::chrono::milliseconds(-1);
    if (!outcome.lookAgain) {
      retries = 0;
    } else if (retries < kMaxRetries) {
      timeout = kRetryDelay * (1 << retries);
      ++retries;
    }
    const platform::HidChangeWait result = watch->Wait(stop, timeout);
    if (result == platform::HidChangeWait::Stopped) break;
    if (result == platform::HidChangeWait::Changed) retries = 0;
    if (result == platform::HidChangeWait::Broken) {
      // Once the watch is dropped, every later loop takes the polling branch above.
      watch.reset();
      fallBack("the device events stopped");
    }
  }
  DebugLine(LogCategory::Discovery, "抓取设备线程设定退出");
}

PassOutcome DeviceDiscovery::RunPass(const platform::StopEvent& stop) {
  PassOutcome outcome;
  // With every slot bound there is nothing to claim, so the listing is skipped and only presence
  // is tested.
  if (!slots_.AllSlotsBound()) {
    Enumerate(stop, &outcome);
  } else {
    // No collection can be bound, so none is waiting for access either.
    ReportAccessRefused(false);
  }
  TestPresence(stop, &outcome);
  return outcome;
}

void DeviceDiscovery::Enumerate(const platform::StopEvent& stop, PassOutcome* outcome) {
  HidDeviceInfo probe(&platform_);
  bool refused = false;
  if (!probe.EnumerateInterfaces()) {
    // Tried again on the next pass: a platform that fails to list its
    // devices once must not leave the program blind until it restarts.
    DebugLine(LogCategory::Discovery, "HID enumeration failed; retrying on the next pass");
    outcome->lookAgain = true;
    // Keeping the last reported state makes ReportAccessRefused post nothing for this pass.
    refused = accessRefused_;  // nothing learned
  } else {
    // Every entry is looked at: an empty one (a member the platform could
    // not read, often some other device) is passed over, so that it never
    // hides the interfaces listed after it.
    for (uint32_t i = 0, count = probe.PathCount(); i < count; ++i) {
      std::optional<std::string> path = probe.NextInterfacePath();
      if (!path) continue;
      SupportedDeviceEntry entry;
      entry.vendorId = HidDeviceInfo::ParseVendorId(*path);
      entry.productId = HidDeviceInfo::ParseProductId(*path);
      entry.collectionNumber = HidDeviceInfo::ParseCollectionNumber(*path);
      entry.interfaceNumber = HidDeviceInfo::ParseInterfaceNumber(*path);
      entry.path = *path;
      // Entries still lack usage page and usage here; IsCandidate uses only the four path values.
      if (!slots_.IsCandidate(entry)) continue;
      // Opened for reading only and not exclusively, just long enough to read attributes and
      // capabilities.
      if (!probe.OpenInterface(*path, true, false, true, false)) {
        const platform::HidOpenStatus status = probe.LastOpenStatus();
        // A collection gone since the listing is no reason to look again;
        // its removal is a change of its own.
        if (status != platform::HidOpenStatus::NotPresent) outcome->lookAgain = true;
        if (status == platform::HidOpenStatus::AccessDenied) {
          refused = true;
          // When the path has no '#', rfind returns npos and the +1 wraps to 0, so the whole path
          // is shown.
          const std::string node = path->substr(path->rfind('#') + 1);
          platform::NoticeOnce(
              LogCategory::Discovery, "access refused: " + node,
              "a supported device at " + node +
                  " cannot be opened: permission denied. Install the program's package or its "
                  "udev rule (70-orvik.rules in /lib/udev/rules.d), then unplug the device and "
                  "plug it in again.");
        }
        continue;
      }
      // The opened device's own identity replaces the values parsed from the path before the slot
      // is claimed.
      entry.vendorId = probe.Attributes().vendorId;
      entry.productId = probe.Attributes().productId;
      entry.usagePage = probe.Caps().usagePage;
      entry.usage = probe.Caps().usage;
      size_t slot = 0;
      // A false result means no slot is left for this collection; it is closed without an arrival.
      if (slots_.ClaimSlot(entry, &slot)) {
        DebugLine(LogCategory::Discovery, "arrival: slot " + std::to_string(slot) + " " + *path);
        receiver_.SendDeviceMessage(MSG_DEVICE_ARRIVAL, slot, stop);
      }
      probe.CloseInterface();
    }
  }
  // The path list is dropped on both branches, so the next pass starts a fresh listing.
  probe.ReleaseInterfacePaths();
  ReportAccessRefused(refused);
  // The window waits for the first pass before it shows itself, so it is
  // told even when that pass could not list the devices.
  if (firstPass_) {
    firstPass_ = false;
    receiver_.PostFirstPassDone();
  }
}

void DeviceDiscovery::ReportAccessRefused(bool refused) {
  // Posts only on a change, so the receiver sees each transition once, not once per pass.
  if (refused == accessRefused_) return;
  accessRefused_ = refused;
  DebugLine(LogCategory::Discovery, refused ? "a supported device refuses access"
                                            : "no supported device refuses access");
  receiver_.PostAccessRefused(refused);
}

void DeviceDiscovery::TestPresence(const platform::StopEvent& stop, PassOutcome* outcome) {
  // The indices are a snapshot; each slot is copied again under the lock before its path is
  // tested.
  for (size_t slot : slots_.BoundSlots()) {
    SupportedDeviceEntry entry = slots_.Slot(slot);
    if (platform_.IsPresent(entry.path)) continue;
    // Skipped when the slot is no longer bound, so no second removal is sent for it.
    if (!slots_.ReleaseSlot(slot)) continue;
    outcome->slotFreed = true;
    DebugLine(LogCategory::Discovery, "removal: slot " + std::to_string(slot) + " " + entry.path);
    receiver_.SendDeviceMessage(MSG_DEVICE_REMOVAL, slot, stop);
  }
}

}  // namespace orvik::hid
