// The Linux HID backend: hidraw nodes, found and described through udev.
//
// One hidraw node stands for one HID interface (a USB interface, or a
// Bluetooth or I2C HID device). Its top-level collections share the node, so
// every collection path names the node, and a handle on a collection filters
// the interface's input reports down to the report ids of its collection.
//
// Enumeration reads the report descriptors from sysfs, so it needs no access
// to the nodes themselves. A node that udev cannot describe, or whose
// descriptor cannot be read or parsed, is left out of the set (with a debug
// line): no path could be opened on it anyway, and one such node, often a
// device the program does not drive, must not cost the caller the nodes
// listed after it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid_descriptor.h"
#include "platform/hid_platform.h"

namespace orvik::platform {

// Parts of the backend kept apart so that they can be checked without devices.
namespace detail {

// The end of a timed wait; RemainingMs() is -1 for an unlimited wait and
// otherwise rounds up, so a wait never ends before its time is over.
struct Deadline {
  static Deadline After(int timeoutMs);
  int RemainingMs() const;
  bool Expired() const { return RemainingMs() == 0; }
  bool unlimited = true;
  std::chrono::steady_clock::time_point end;
};

struct HidPathParts {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  int interfaceNumber = -1;  // -1 when the path has no "&mi_"
  int collectionNumber = 0;  // 0 when the path has no "&col"
  std::string node;
};

// Reads a path made by MakeHidPath (hex digits in either case). False for
// anything else, including an empty node or a collection number of 0.
bool ParseHidPath(std::string_view path, HidPathParts* parts);

// "hidraw7" for "/dev/hidraw7"; empty for any other node, so that a path can
// never make the backend open a file that is not a hidraw node.
std::string HidrawSysname(std::string_view node);

// The 0-based collection a path's collection number names, given how many
// top-level collections the interface has; -1 when it names none. Number 0
// (no "&col") names the only collection of a single-collection interface.
int CollectionIndexFromNumber(int collectionNumber, size_t collectionCount);

// A number printed by sysfs ("046d\n", " 2\n"); false when empty, not a
// number in the base, or above maxValue.
bool ParseSysfsNumber(std::string_view text, int base, uint32_t maxValue, uint32_t* value);

// The HID_ID property of a HID device, "BBBB:VVVVVVVV:PPPPPPPP" in hex.
bool ParseHidIdProperty(std::string_view text, uint32_t* bus, uint16_t* vendorId,
                        uint16_t* productId);

// Which input reports a handle on one collection passes on.
struct InputRouting {
  bool numbered = false;          // the interface puts a report id first
  std::vector<uint8_t> reportIds;  // input report ids of the collection ({0} unnumbered)
};
// False when there is no collection at index.
bool RouteInputReports(const std::vector<HidCollectionDescriptor>& collections, int index,
                       InputRouting* routing);

// What enumeration learned about one hidraw node.
struct InterfaceRecord {
  std::string node;  // "/dev/hidrawN"
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  int interfaceNumber = -1;  // -1: no "&mi_" in the paths
  bool descriptorRead = false;
  std::vector<uint8_t> descriptor;
};

// Appends one member per top-level collection; nothing (and a debug line)
// when the descriptor was not read or does not parse.
void AppendCollectionPaths(const InterfaceRecord& record,
                           std::vector<std::optional<std::string>>* members);

// A snapshot set over members; an empty member answers Error.
std::unique_ptr<HidDeviceSet> MakeDeviceSet(std::vector<std::optional<std::string>> members);

// Takes the lock of an exclusive open on an open node: a write lock on the
// collection's byte when writable, else a read lock. False when another open
// file holds a conflicting lock or the node takes no locks.
bool LockCollectionForExclusiveUse(int fd, int collectionIndex, bool writable);

// What an open() of a node failing with this errno means.
HidOpenStatus OpenStatusFromErrno(int error);

// What the read side of a change watch found when its descriptor turned
// readable.
enum class DrainResult {
  Nothing,  // only messages that change nothing
  Changed,
  Broken,   // the descriptor can tell no more
};

// A change watch over a descriptor that turns readable when something may
// have changed (the udev monitor's socket): Wait polls it together with an
// eventfd that a stop writes to, and calls drain to read what is there.
// Changes that came before Wait stay readable on the descriptor, so none is
// lost between two waits.
class PollChangeWatch final : public HidChangeWatch {
 public:
  // changeFd is not owned: drain (or what it holds) keeps it open for the
  // watch's life. Null (and why) when the wake event cannot be made.
  static std::unique_ptr<PollChangeWatch> Create(int changeFd, std::function<DrainResult()> drain,
                                                 std::string* why);
  ~PollChangeWatch() override;
  PollChangeWatch(const PollChangeWatch&) = delete;
  PollChangeWatch& operator=(const PollChangeWatch&) = delete;

  HidChangeWait Wait(const StopEvent& stop, std::chrono::milliseconds timeout) override;

 private:
  PollChangeWatch() = default;
  int changeFd_ = -1;
  int wakeFd_ = -1;  // eventfd
  std::function<DrainResult()> drain_;
};

// A change watch over the hidraw nodes of a folder (/dev) through inotify:
// a node named "hidraw..." made, removed, moved or given another owner or
// mode counts as a change; anything else in the folder does not. Broken
// once the folder itself goes. Null (and why) when inotify cannot watch it.
std::unique_ptr<HidChangeWatch> WatchNodeFolder(const std::string& folder, std::string* why);

}  // namespace detail

class LinuxHidPlatform final : public HidPlatform {
 public:
  using HidPlatform::Open;
  // Null when udev cannot be reached or cannot list the hidraw nodes.
  std::unique_ptr<HidDeviceSet> GetDeviceSet() override;
  // The node is opened with O_CLOEXEC | O_NONBLOCK and the access asked for.
  // An open without read or write access opens nothing: the handle is made
  // from sysfs (attributes, descriptor) and fails every transfer with Error.
  // Exclusive opens of one collection, in this or any other process, refuse
  // each other when either of them has write access (an advisory lock on the
  // node); opens that are not exclusive take no lock and are never refused.
  // The vendor, product and interface numbers of the path must match the
  // device now at the node, and the collection must exist in its descriptor.
  // A node that refuses the access (EACCES, EPERM) answers AccessDenied when
  // the device at it is the path's.
  std::unique_ptr<HidHandle> Open(const std::string& path, HidOpenMode mode,
                                  HidOpenStatus* status) override;
  // Whether an open without access would succeed: the node is still bound to
  // a device with the path's identity and that device has the collection.
  bool IsPresent(const std::string& path) override;
  // A udev monitor of the hidraw subsystem, on udev's own netlink source: a
  // node is announced once udev's rules (and so its permissions) are
  // applied. Added, removed and changed nodes count as changes. Where the
  // udev daemon does not run (in a container, say: a monitor there would
  // hear nothing) the hidraw nodes in /dev are watched instead
  // (detail::WatchNodeFolder). Null when neither watch can be made.
  std::unique_ptr<HidChangeWatch> WatchChanges(std::string* why) override;
};

// A top-level collection on an open hidraw node (or a stand-in fd with the
// same one-message-per-read behaviour, e.g. a SOCK_SEQPACKET socket).
class LinuxHidHandle final : public HidHandle {
 public:
  // Takes ownership of fd in every case (-1: a handle that cannot transfer).
  // Null when the descriptor does not parse, has no collection at
  // collectionIndex, or the abort event cannot be created.
  static std::unique_ptr<LinuxHidHandle> Create(int fd, bool canRead, bool canWrite,
                                                std::vector<uint8_t> reportDescriptor,
                                                int collectionIndex, HidAttributes attributes);
  ~LinuxHidHandle() override;
  LinuxHidHandle(const LinuxHidHandle&) = delete;
  LinuxHidHandle& operator=(const LinuxHidHandle&) = delete;

  HidAttributes Attributes() const override { return attributes_; }
  const std::vector<uint8_t>& ReportDescriptor() const override { return descriptor_; }
  int CollectionIndex() const override { return collectionIndex_; }

  // *transferred is 0 unless the result is Ok. A report of another
  // collection of the interface is dropped and the wait goes on with the time
  // left. A read that hits the end of the stream (the device went away) or
  // any error other than an interruption fails with Error.
  HidIoStatus Read(uint8_t* buffer, size_t length, size_t* transferred, int timeoutMs) override;
  // The timeout bounds the wait until the node takes the report; hidraw then
  // sends it synchronously under the kernel's own USB timeout. A write that
  // takes fewer bytes than given fails with Error.
  HidIoStatus Write(const uint8_t* buffer, size_t length, size_t* transferred,
                    int timeoutMs) override;
  // HIDIOCSOUTPUT on the node: the kernel sends the report as a SET_REPORT
  // request and returns when the device has taken or refused it (under the
  // kernel's USB timeout; Abort() does not shorten it). A handle without
  // write access fails with Error without asking the kernel.
  HidIoStatus SetOutputReport(const uint8_t* buffer, size_t length) override;
  void Abort() override;

 private:
  LinuxHidHandle() = default;
  HidIoStatus WaitUntilReady(short events, const detail::Deadline& deadline);

  int fd_ = -1;
  int abortFd_ = -1;  // eventfd; readable from the first Abort() on
  std::atomic<bool> aborted_{false};
  bool canRead_ = false;
  bool canWrite_ = false;
  detail::InputRouting routing_;
  std::vector<uint8_t> readBuffer_;
  std::vector<uint8_t> descriptor_;
  int collectionIndex_ = 0;
  HidAttributes attributes_;
};

}  // namespace orvik::platform
