// Discovery: a background thread that looks at the HID interfaces whenever
// the platform says they changed (on Linux a udev monitor, or a watch on the
// hidraw nodes in /dev where no udev daemon runs), binds newly
// present supported collections to free slots and frees the slots of
// collections that have gone, telling the receiver (the main window) each
// time. Where the platform cannot tell changes it looks every 100 ms. While
// nothing changes the thread sleeps.
//
// Slot states:
//   free  (connected 0, empty path) --ClaimSlot--> bound (connected 1, path)
//   bound --presence test fails--> free
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "hid/supported_devices.h"
#include "platform/app_messages.h"
#include "platform/hid_platform.h"
#include "platform/stop_event.h"

namespace orvik::hid {

// The live copy of the supported-device table: one slot per row, in table
// order, so a slot index is also a row index. The discovery thread changes
// it; the UI thread reads it. Every operation takes the list's own lock, so
// readers get whole entries.
class SlotList {
 public:
  SlotList();
  explicit SlotList(std::vector<SupportedDeviceEntry> table);

  size_t Size() const;
  // A copy of the slot; an empty entry for an index beyond the list.
  SupportedDeviceEntry Slot(size_t index) const;

  // True when no slot is free.
  bool AllSlotsBound() const;
  // True when a row has the entry's vendor, product, collection and interface
  // numbers and a slot with those four values is free.
  bool IsCandidate(const SupportedDeviceEntry& entry) const;
  // Finds the row matching the entry's vendor, product, collection, interface,
  // usage page and usage, copies its kind and role into the entry, and binds
  // the first free slot with those six values to the entry's path.
  bool ClaimSlot(SupportedDeviceEntry& entry, size_t* slot);
  // Frees a bound slot; false when it was not bound.
  bool ReleaseSlot(size_t index);
  std::vector<size_t> BoundSlots() const;

 private:
  mutable std::mutex mutex_;
  std::vector<SupportedDeviceEntry> table_;
  std::vector<SupportedDeviceEntry> slots_;
};

// Implemented by the main window.
class DiscoveryReceiver {
 public:
  virtual ~DiscoveryReceiver() = default;
  // MSG_DEVICE_ARRIVAL or MSG_DEVICE_REMOVAL for a slot. Returns once the
  // receiver has handled it; once stop is signalled it may return without
  // waiting, so a shutdown that joins the thread cannot deadlock with it.
  virtual void SendDeviceMessage(uint32_t message, size_t slot,
                                 const platform::StopEvent& stop) = 0;
  // Posted once, after the first complete pass (the window shows itself then).
  virtual void PostFirstPassDone() = 0;
  // Posted whenever it changes whether a supported device is present whose
  // collections the system does not let us open (no udev rule gives the
  // user its node): true from the first pass that finds one, false from the
  // first pass after it was opened or went away. Returns without waiting for
  // the receiver.
  virtual void PostAccessRefused(bool refused) = 0;
};

// What a pass found besides arrivals and removals.
struct PassOutcome {
  // A supported collection could not be opened, or the interfaces could not
  // be listed: worth another look soon even if nothing changes.
  bool lookAgain = false;
  // A slot was freed: a collection that waited for it may be there already.
  bool slotFreed = false;
};

class DeviceDiscovery {
 public:
  DeviceDiscovery(SlotList& slots, DiscoveryReceiver& receiver,
                  platform::HidPlatform* platform = nullptr);
  ~DeviceDiscovery();
  DeviceDiscovery(const DeviceDiscovery&) = delete;
  DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

  // Runs the thread on its own stop event.
  void Start();
  // Signals the stop event and joins the thread; it ends at once or after
  // the current pass.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  // The thread's body, for an owner that runs it on a thread and stop event
  // of its own: a pass, then a pass after every change the platform's watch
  // reports, until stop is signalled. A pass that freed a slot is followed
  // by another at once; one that wants another look (lookAgain) by another
  // after kRetryDelay, doubling, at most kMaxRetries times until something
  // changes. Without a watch (or once it broke), a pass every
  // kPollInterval.
  void Run(const platform::StopEvent& stop);

  // One pass of the thread: enumeration while a slot is free, then the
  // presence test of the bound slots. Public for tests that step passes.
  PassOutcome RunPass() { return RunPass(stop_); }
  PassOutcome RunPass(const platform::StopEvent& stop);

  static constexpr std::chrono::milliseconds kPollInterval{100};
  static constexpr std::chrono::milliseconds kRetryDelay{100};
  static constexpr int kMaxRetries = 5;

 private:
  void Enumerate(const platform::StopEvent& stop, PassOutcome* outcome);
  void TestPresence(const platform::StopEvent& stop, PassOutcome* outcome);
  void ReportAccessRefused(bool refused);

  SlotList& slots_;
  DiscoveryReceiver& receiver_;
  platform::HidPlatform& platform_;
  platform::StopEvent stop_;
  std::thread thread_;
  bool firstPass_ = true;
  bool accessRefused_ = false;  // as the receiver was last told
};

}  // namespace orvik::hid
