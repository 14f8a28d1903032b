// One HID interface (top-level collection): listing, opening by path, its
// identity and report capabilities, timed reads and writes that another
// thread can abort, and decoding of input reports into usages and values.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid_descriptor.h"
#include "platform/hid_platform.h"

namespace orvik::hid {

using platform::HidReportType;

// One decoded part of a report: a button capability (usage list) or one
// usage of a value capability.
struct HidReportItem {
  bool isButton = false;
  uint16_t usagePage = 0;
  platform::HidStatus status = platform::HidStatus::Success;
  uint32_t reportId = 0;
  bool isSet = false;
  // button items
  uint32_t usageMin = 0;
  uint32_t usageMax = 0;
  uint32_t maxUsages = 0;
  std::vector<uint16_t> usages;  // maxUsages entries: usages on, packed, 0 behind them
  // value items
  uint16_t usage = 0;
  uint32_t value = 0;
  int32_t scaledValue = 0;
};

// The report items of one report type, with the type's report buffer.
struct HidReportItems {
  std::vector<uint8_t> report;  // zeroed, the type's report length
  std::vector<HidReportItem> items;
  std::vector<platform::HidButtonCaps> buttonCaps;
  std::vector<platform::HidValueCaps> valueCaps;
};

inline constexpr int kInfiniteTimeout = -1;

class HidDeviceInfo {
 public:
  // platform: where interfaces are found; null uses the current platform.
  explicit HidDeviceInfo(platform::HidPlatform* platform = nullptr);
  ~HidDeviceInfo();
  HidDeviceInfo(const HidDeviceInfo&) = delete;
  HidDeviceInfo& operator=(const HidDeviceInfo&) = delete;

  // Replaces the path list with the paths of every present collection.
  // Room grows 8, 16, 32, ...; a member that cannot be read leaves its entry
  // empty. False when the platform cannot list its devices, or when members
  // keep failing (see kMaxFailedMembers); the path list is then empty.
  [[nodiscard]] bool EnumerateInterfaces();
  // The next path of the list; none when the list is exhausted or the next
  // entry was left empty (the cursor still moves past that entry, so a caller
  // that walks PathCount() entries sees the paths behind it).
  [[nodiscard]] std::optional<std::string> NextInterfacePath();
  void ReleaseInterfacePaths();
  uint32_t PathCount() const { return static_cast<uint32_t>(paths_.size()); }
  uint32_t PathRoom() const { return pathRoom_; }

  // Opens the collection (closing the one that is open first) and loads its
  // capabilities. overlapped is accepted for the callers' sake; every
  // transfer here is timed and abortable.
  [[nodiscard]] bool OpenInterface(const std::string& path, bool read, bool write,
                                   bool overlapped, bool exclusive);
  // Why the last OpenInterface failed (Ok when it worked; Error when the
  // collection opened but its capabilities did not load).
  platform::HidOpenStatus LastOpenStatus() const { return lastOpenStatus_; }
  // Wakes waiting transfers, frees the capability data and closes the handle.
  // Safe while another thread waits in a transfer: that transfer returns
  // false at once and the handle is released when it has returned.
  void CloseInterface();
  // Wakes waiting transfers and fails later ones, without closing.
  void AbortTransfers();
  bool IsOpen() const;

  // One report. timeoutMs may be kInfiniteTimeout. False on timeout, abort,
  // close, or a device error; *transferred is then 0.
  [[nodiscard]] bool ReadReport(uint32_t length, uint32_t* transferred, uint8_t* buffer,
                                int timeoutMs);
  [[nodiscard]] bool WriteReport(uint32_t length, uint32_t* transferred, const uint8_t* buffer,
                                 int timeoutMs);
  // One output report sent as a SET_REPORT request on the control endpoint,
  // for devices that take their output reports only that way. Returns when
  // the device has taken or refused it; it is not a pending write
  // (WritePending() stays false). False when closed, aborted or refused.
  [[nodiscard]] bool SetOutputReport(uint32_t length, const uint8_t* buffer);

  // Fills the items whose report id equals report[0].
  [[nodiscard]] static bool DecodeReport(HidReportItem* items, uint32_t itemCount,
                                         const uint8_t* report, uint32_t reportLength,
                                         HidReportType type,
                                         const platform::HidCollectionDescriptor* preparsed);

  static uint16_t ParseVendorId(std::string_view path);
  static uint16_t ParseProductId(std::string_view path);
  static uint16_t ParseInterfaceNumber(std::string_view path);
  static uint16_t ParseCollectionNumber(std::string_view path);

  // Identity and capabilities of the open collection (empty while closed).
  // Read them on the thread that opens and closes the record.
  const std::string& Path() const { return path_; }
  const platform::HidAttributes& Attributes() const { return attributes_; }
  const platform::HidCaps& Caps() const { return caps_; }
  const platform::HidCollectionDescriptor* Preparsed() const { return preparsed_.get(); }
  HidReportItems& Items(HidReportType type) { return items_[static_cast<int>(type)]; }
  uint32_t InterfaceNumber() const { return interfaceNumber_; }
  uint32_t CollectionNumber() const { return collectionNumber_; }
  bool ReadPending() const;
  bool WritePending() const;

  // Members of an enumeration that may fail one after another before the
  // enumeration is given up for this pass.
  static constexpr uint32_t kMaxFailedMembers = 64;

 private:
  bool LoadCapabilities(platform::HidHandle& handle);
  void FreeCapabilities();
  std::shared_ptr<platform::HidHandle> CurrentHandle() const;

  platform::HidPlatform& platform_;
  std::vector<std::optional<std::string>> paths_;
  uint32_t pathRoom_ = 0;
  uint32_t pathCursor_ = 0;

  platform::HidOpenStatus lastOpenStatus_ = platform::HidOpenStatus::Ok;
  bool openRead_ = false;
  bool openWrite_ = false;
  bool openOverlapped_ = false;
  bool openExclusive_ = false;

  // The handle is shared with the transfers running on it, so a close from
  // another thread never frees it under them.
  mutable std::mutex handleMutex_;
  std::shared_ptr<platform::HidHandle> handle_;
  bool readPending_ = false;
  bool writePending_ = false;

  std::string path_;
  std::unique_ptr<platform::HidCollectionDescriptor> preparsed_;
  platform::HidCaps caps_;
  platform::HidAttributes attributes_;
  HidReportItems items_[3];
  uint32_t interfaceNumber_ = 0;
  uint32_t collectionNumber_ = 0;
};

}  // namespace orvik::hid
