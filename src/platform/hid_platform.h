// The HID stand-in: lists HID top-level collections, opens one by path and
// moves reports with timed transfers that another thread can abort.
//
// Paths name one top-level collection each, in the form the path parsers of
// hid/ read: "hid#vid_VVVV&pid_PPPP&mi_II&colCC#<node>" (hex digits, lower
// case). "&colCC" is present only when the USB interface has more than one
// top-level collection; collections are numbered from 1 in descriptor order.
// "&mi_II" is present for every interface of a composite device.
//
// A platform may also tell when collections come and go (WatchChanges), so
// that its users look for devices only when something changed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/stop_event.h"

namespace orvik::platform {

struct HidAttributes {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t versionNumber = 0;
};

enum class HidEnumStatus {
  Ok,           // *path holds the member's path
  NoMoreItems,  // index is past the last member
  Error,        // this member could not be read; later indexes may still work
};

// A snapshot of the collections present when the set was taken.
class HidDeviceSet {
 public:
  virtual ~HidDeviceSet() = default;
  [[nodiscard]] virtual HidEnumStatus Member(uint32_t index, std::string* path) = 0;
};

enum class HidIoStatus {
  Ok,
  Timeout,
  Aborted,  // Abort() was called on the handle (before or during the wait)
  Error,    // the device is gone or the transfer failed
};

struct HidOpenMode {
  bool read = false;
  bool write = false;
  bool exclusive = false;  // read sharing only
};

// One open top-level collection.
//
// Read, Write and SetOutputReport are synchronous in the calling thread: when
// they return, the transfer is over and the caller's buffer is no longer
// touched. At most one Read and one Write (or SetOutputReport) wait at a time;
// Abort() may be called from any thread and makes every waiting and later
// transfer on this handle return Aborted at once (an aborted handle stays
// aborted; the owner closes it).
class HidHandle {
 public:
  virtual ~HidHandle() = default;

  [[nodiscard]] virtual HidAttributes Attributes() const = 0;
  // The report descriptor of the USB interface the collection belongs to, and
  // the 0-based index of this collection among its top-level collections.
  [[nodiscard]] virtual const std::vector<uint8_t>& ReportDescriptor() const = 0;
  [[nodiscard]] virtual int CollectionIndex() const = 0;

  // Reads one input report of this collection. buffer[0] is the report id
  // (0 when the interface numbers no reports). A report longer than length is
  // cut. timeoutMs < 0 waits without limit.
  [[nodiscard]] virtual HidIoStatus Read(uint8_t* buffer, size_t length, size_t* transferred,
                                         int timeoutMs) = 0;
  // Writes one output report; buffer[0] is the report id (0 when unnumbered).
  [[nodiscard]] virtual HidIoStatus Write(const uint8_t* buffer, size_t length,
                                          size_t* transferred, int timeoutMs) = 0;
  // Sends one output report as a SET_REPORT request on the control endpoint
  // instead of the interrupt endpoint, for devices that take their output
  // reports only that way; buffer[0] is the report id (0 when unnumbered).
  // A request the device has been sent is not cut short by Abort(): it ends
  // when the device answers or the USB stack's own timeout runs out.
  [[nodiscard]] virtual HidIoStatus SetOutputReport(const uint8_t* buffer, size_t length) = 0;
  virtual void Abort() = 0;
};

// Why an open gave no handle.
enum class HidOpenStatus {
  Ok,
  NotPresent,    // the path names no present collection (or not the device now there)
  AccessDenied,  // the collection is there but the system refuses the access asked for
  Busy,          // an exclusive open of the collection stands in the way
  Error,         // anything else
};

enum class HidChangeWait {
  Changed,  // collections may have come or gone (or their access changed)
  Timeout,
  Stopped,  // the stop event is signalled
  Broken,   // the watch can tell no more; its owner has to look on its own
};

// Tells when the platform's collections may have changed. Used by one thread.
class HidChangeWatch {
 public:
  virtual ~HidChangeWatch() = default;
  // Returns Changed as soon as something changed since the watch was made
  // or since the last Wait that returned Changed, also when that happened
  // before this call; Stopped at once when stop is or becomes signalled;
  // Timeout when the time runs out first (a negative timeout waits without
  // limit). A Changed may be spurious, never missing.
  [[nodiscard]] virtual HidChangeWait Wait(const StopEvent& stop,
                                           std::chrono::milliseconds timeout) = 0;
};

class HidPlatform {
 public:
  virtual ~HidPlatform() = default;
  // Null when the platform cannot list its devices at all.
  [[nodiscard]] virtual std::unique_ptr<HidDeviceSet> GetDeviceSet() = 0;
  // Null when the path does not name a present collection or cannot be opened
  // with the access asked for; *status (when given) tells which.
  [[nodiscard]] virtual std::unique_ptr<HidHandle> Open(const std::string& path, HidOpenMode mode,
                                                        HidOpenStatus* status) = 0;
  [[nodiscard]] std::unique_ptr<HidHandle> Open(const std::string& path, HidOpenMode mode) {
    return Open(path, mode, nullptr);
  }
  // Whether the collection is still there (an open without access rights).
  [[nodiscard]] virtual bool IsPresent(const std::string& path) = 0;
  // A watch over the collections of this platform; null (and the reason in
  // *why when given) when the platform cannot tell changes, and its users
  // have to look from time to time.
  [[nodiscard]] virtual std::unique_ptr<HidChangeWatch> WatchChanges(std::string* why);
};

// The platform that HID records use when none is given. It is the Linux
// backend unless start-up (or a test) installs another one. Install it before
// any thread uses HID records; it is not changed while they run.
HidPlatform& CurrentHidPlatform();
void SetCurrentHidPlatform(HidPlatform* platform);  // null restores the Linux backend

// Builds the path of one collection; used by every backend.
std::string MakeHidPath(uint16_t vendorId, uint16_t productId, int interfaceNumber,
                        int collectionNumber, const std::string& node);

}  // namespace orvik::platform
