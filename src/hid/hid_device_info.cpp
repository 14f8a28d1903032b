/*
 * Wraps one HID collection from listing to decoded reports. EnumerateInterfaces fills a path list
 * that NextInterfacePath walks with a cursor. OpenInterface opens one path, parses its report
 * descriptor and builds, per report type, a zeroed report buffer and the item table that
 * DecodeReport fills. The handle is a shared pointer guarded by handleMutex_: reads and writes
 * take a copy and run unlocked, so CloseInterface on another thread can take it away and abort
 * them without freeing it under them.
 */
#include "hid/hid_device_info.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orvik::hid {

using platform::HidIoStatus;
using platform::HidStatus;

namespace {

constexpr uint32_t kInitialPathRoom = 8;

// Searches for the marker without regard to case and reads the hex digits after it up to the first
// non-hex character. For "VID_1A2B&PID_..." with "vid_" it yields 0x1A2B, and for "&col02" 2. A
// missing marker gives 0, and only the last four digits of a longer run survive, so "vid_12345"
// gives 0x2345.
uint16_t ParseHexAfter(std::string_view path, std::string_view marker) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  auto it = std::search(path.begin(), path.end(), marker.begin(), marker.end(),
                        [&](char a, char b) { return lower(a) == lower(b); });
  if (it == path.end()) return 0;
  uint32_t value = 0;
  for (it += static_cast<std::ptrdiff_t>(marker.size()); it != path.end(); ++it) {
    char c = lower(*it);
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      break;
    }
    value = (value << 4) | digit;
  }
  return static_cast<uint16_t>(value & 0xFFFF);
}

}  // namespace

HidDeviceInfo::HidDeviceInfo(platform::HidPlatform* platform)
    : platform_(platform ? *platform : platform::CurrentHidPlatform()) {}

HidDeviceInfo::~HidDeviceInfo() { CloseInterface(); }

// The old list is released first, so every return false leaves the list empty.
bool HidDeviceInfo::EnumerateInterfaces() {
  ReleaseInterfacePaths();
  std::unique_ptr<platform::HidDeviceSet> set = platform_.GetDeviceSet();
  if (!set) return false;

  std::vector<std::optional<std::string>> found;
  uint32_t room = kInitialPathRoom;
  found.reserve(room);
  uint32_t failedInARow = 0;
  for (uint32_t index = 0;; ++index) {
    // Capacity doubles whenever the index reaches it, 8, 16, 32 and so on; PathRoom reports the
    // last capacity.
    if (index == room) {
      room *= 2;
      found.reserve(room);
    }
    std::string path;
    switch (set->Member(index, &path)) {
      case platform::HidEnumStatus::NoMoreItems:
        paths_ = std::move(found);
        pathRoom_ = room;
        pathCursor_ = 0;
        return true;
      // Only consecutive errors count, since an Ok member resets the count. On the 64th error in a
      // row the function returns before storing an entry.
      case platform::HidEnumStatus::Error:
        // A member that cannot be read stays an empty entry; but a set that
        // only ever fails would never reach its end.
        if (++failedInARow >= kMaxFailedMembers) return false;
        found.emplace_back(std::nullopt);
        break;
      case platform::HidEnumStatus::Ok:
        failedInARow = 0;
        found.emplace_back(std::move(path));
        break;
    }
  }
}

// The stored optional is returned as it is, so an unreadable entry yields nullopt while still
// advancing the cursor.
std::optional<std::string> HidDeviceInfo::NextInterfacePath() {
  if (pathCursor_ >= paths_.size()) return std::nullopt;
  return paths_[pathCursor_++];
}

void HidDeviceInfo::ReleaseInterfacePaths() {
  paths_.clear();
  paths_.shrink_to_fit();
  pathRoom_ = 0;
  pathCursor_ = 0;
}

// The open flags and the path are recorded before the open, so they keep their values even if it
// fails. overlapped is only stored.
bool HidDeviceInfo::OpenInterface(const std::string& path, bool read, bool write,
                                  bool overlapped, bool exclusive) {
  CloseInterface();
  openRead_ = read;
  openWrite_ = write;
  openOverlapped_ = overlapped;
  openExclusive_ = exclusive;
  path_ = path;

  platform::HidOpenMode mode;
  mode.read = read;
  mode.write = write;
  mode.exclusive = exclusive;
  // lastOpenStatus_ is set by the platform here, and LastOpenStatus reads it back after a failure.
  std::unique_ptr<platform::HidHandle> opened = platform_.Open(path, mode, &lastOpenStatus_);
  if (!opened) return false;
  if (!LoadCapabilities(*opened)) {
    lastOpenStatus_ = platform::HidOpenStatus::Error;
    FreeCapabilities();
    return false;
  }
  // Interface and collection numbers come from the path text, not from the device.
  interfaceNumber_ = ParseInterfaceNumber(path);
  collectionNumber_ = ParseCollectionNumber(path);
  std::lock_guard<std::mutex> lock(handleMutex_);
  // The handle is published last, under the lock, so a transfer can only find a handle whose
  // capabilities are already loaded.
  handle_ = std::move(opened);
  return true;
}

bool HidDeviceInfo::LoadCapabilities(platform::HidHandle& handle) {
  const std::vector<uint8_t>& descriptor = handle.ReportDescriptor();
  std::vector<platform::HidCollectionDescriptor> collections;
  if (!platform::ParseReportDescriptor(descriptor.data(), descriptor.size(), &collections)) {
    return false;
  }
  int index = handle.CollectionIndex();
  // A negative index, or one past the parsed collections, fails the open instead of indexing out
  // of range.
  if (index < 0 || static_cast<size_t>(index) >= collections.size()) return false;
  preparsed_ = std::make_unique<platform::HidCollectionDescriptor>(std::move(collections[index]));
  caps_ = preparsed_->Caps();
  attributes_ = handle.Attributes();

  const HidReportType types[] = {HidReportType::Input, HidReportType::Output,
                                 HidReportType::Feature};
  const uint16_t lengths[] = {caps_.inputReportByteLength, caps_.outputReportByteLength,
                              caps_.featureReportByteLength};
  // Builds the three report types in the order Input, Output, Feature, each with a buffer of that
  // type's length.
  for (int t = 0; t < 3; ++t) {
    HidReportItems& out = items_[t];
    out.report.assign(lengths[t], 0);
    out.buttonCaps = preparsed_->ButtonCaps(types[t]);
    out.valueCaps = preparsed_->ValueCaps(types[t]);

    // One item per button capability and one per usage of each value capability; a value range
    // with usages 3 to 5 adds 3 items.
    size_t count = out.buttonCaps.size();
    for (const auto& v : out.valueCaps) {
      count += v.isRange ? static_cast<size_t>(v.usageMax - v.usageMin) + 1 : 1;
    }
    out.items.assign(count, HidReportItem{});

    size_t next = 0;
    for (const auto& b : out.buttonCaps) {
      HidReportItem& item = out.items[next++];
      item.isButton = true;
      item.usagePage = b.usagePage;
      item.usageMin = b.usageMin;
      item.usageMax = b.isRange ? b.usageMax : b.usageMin;
      item.maxUsages = preparsed_->MaxUsageListLength(types[t], b.usagePage);
      // Sized to the longest usage list the page can report, so GetUsages in DecodeReport has room
      // to write into.
      item.usages.assign(item.maxUsages, 0);
      item.reportId = b.reportId;
    }
    for (const auto& v : out.valueCaps) {
      uint32_t last = v.isRange ? v.usageMax : v.usageMin;
      // The guard on next keeps the fill inside the items counted above.
      for (uint32_t usage = v.usageMin; usage <= last && next < count; ++usage) {
        HidReportItem& item = out.items[next++];
        item.usagePage = v.usagePage;
        item.usage = static_cast<uint16_t>(usage);
        item.reportId = v.reportId;
      }
    }
  }
  return true;
}

void HidDeviceInfo::FreeCapabilities() {
  preparsed_.reset();
  caps_ = {};
  attributes_ = {};
  for (auto& items : items_) items = {};
  interfaceNumber_ = 0;
  collectionNumber_ = 0;
}

void HidDeviceInfo::CloseInterface() {
  std::shared_ptr<platform::HidHandle> closing;
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    // The handle is swapped out under the lock, but Abort runs outside it, so a transfer finishing
    // meanwhile can still take the lock to clear its pending flag.
    closing.swap(handle_);
  }
  // A transfer still running on the handle holds its own reference; the
  // abort ends it at once and the handle is released when it returns.
  if (closing) closing->Abort();
  closing.reset();
  FreeCapabilities();
}

void HidDeviceInfo::AbortTransfers() {
  std::shared_ptr<platform::HidHandle> handle = CurrentHandle();
  if (handle) handle->Abort();
}

bool HidDeviceInfo::IsOpen() const { return CurrentHandle() != nullptr; }

std::shared_ptr<platform::HidHandle> HidDeviceInfo::CurrentHandle() const {
  std::lock_guard<std::mutex> lock(handleMutex_);
  return handle_;
}

bool HidDeviceInfo::ReadPending() const {
  std::lock_guard<std::mutex> lock(handleMutex_);
  return readPending_;
}

bool HidDeviceInfo::WritePending() const {
  std::lock_guard<std::mutex> lock(handleMutex_);
  return writePending_;
}

bool HidDeviceInfo::ReadReport(uint32_t length, uint32_t* transferred, uint8_t* buffer,
                               int timeoutMs) {
  *transferred = 0;
  std::shared_ptr<platform::HidHandle> handle;
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (!handle_) return false;
    handle = handle_;
    // The pending flag and the handle copy are set under the lock; the read itself runs unlocked
    // so CloseInterface is not blocked behind it.
    readPending_ = true;
  }
  size_t done = 0;
  HidIoStatus status = handle->Read(buffer, length, &done, timeoutMs);
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    readPending_ = false;
  }
  if (status != HidIoStatus::Ok) return false;
  *transferred = static_cast<uint32_t>(done);
  return true;
}

bool HidDeviceInfo::WriteReport(uint32_t length, uint32_t* transferred, const uint8_t* buffer,
                                int timeoutMs) {
  *transferred = 0;
  std::shared_ptr<platform::HidHandle> handle;
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (!handle_) return false;
    handle = handle_;
    writePending_ = true;
  }
  size_t done = 0;
  HidIoStatus status = handle->Write(buffer, length, &done, timeoutMs);
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    writePending_ = false;
  }
  if (status != HidIoStatus::Ok) return false;
  *transferred = static_cast<uint32_t>(done);
  return true;
}

bool HidDeviceInfo::SetOutputReport(uint32_t length, const uint8_t* buffer) {
  // A close from another thread meanwhile aborts the handle but does not free
  // it under the call.
  std::shared_ptr<platform::HidHandle> handle = CurrentHandle();
  if (!handle) return false;
  return handle->SetOutputReport(buffer, length) == HidIoStatus::Ok;
}

bool HidDeviceInfo::DecodeReport(HidReportItem* items, uint32_t itemCount, const uint8_t* report,
                                 uint32_t reportLength, HidReportType type,
                                 const platform::HidCollectionDescriptor* preparsed) {
  // A report must hold at least its id byte; reportId is its first byte.
  if (!items || !report || reportLength == 0 || !preparsed) return false;
  const uint32_t reportId = report[0];
  for (uint32_t i = 0; i < itemCount; ++i) {
    HidReportItem& item = items[i];
    if (item.reportId != reportId) continue;
    if (item.isButton) {
      uint32_t count = item.maxUsages;
      std::fill(item.usages.begin(), item.usages.end(), 0);
      item.status = preparsed->GetUsages(type, item.usagePage, report, reportLength,
                                         item.usages.data(), &count);
      // On a failed lookup the list is treated as empty, so every usage of the item ends zero.
      if (item.status != HidStatus::Success) count = 0;
      // The list covers the whole usage page; keep this item's range only.
      uint32_t kept = 0;
      // Compacts the usages of this item's range to the front. With usages 4, 9 and 30 and a range
      // of 4 to 29, the list becomes 4, 9, then zeros.
      for (uint32_t k = 0; k < count && k < item.usages.size(); ++k) {
        uint16_t usage = item.usages[k];
        if (usage >= item.usageMin && usage <= item.usageMax) item.usages[kept++] = usage;
      }
      std::fill(item.usages.begin() + kept, item.usages.end(), 0);
    } else {
      HidStatus status = preparsed->GetUsageValue(type, item.usagePage, item.usage, report,
                                                  reportLength, &item.value);
      // A failed raw value stops decoding: later items keep their old contents, and this item's
      // isSet is not changed.
      if (status != HidStatus::Success) {
        item.status = status;
        return false;
      }
      // A failed scaled value is only recorded in status; the raw value stands and the item is
      // still marked set.
      item.status = preparsed->GetScaledUsageValue(type, item.usagePage, item.usage, report,
                                                   reportLength, &item.scaledValue);
    }
    item.isSet = true;
  }
  return true;
}

// Each of these reads the hex number after its marker and returns 0 when the marker is missing.
uint16_t HidDeviceInfo::ParseVendorId(std::string_view path) { return ParseHexAfter(path, "vid_"); }
uint16_t HidDeviceInfo::ParseProductId(std::string_view path) { return ParseHexAfter(path, "pid_"); }
uint16_t HidDeviceInfo::ParseInterfaceNumber(std::string_view path) {
  return ParseHexAfter(path, "&mi_");
}
uint16_t HidDeviceInfo::ParseCollectionNumber(std::string_view path) {
  return ParseHexAfter(path, "&col");
}

}  // namespace orvik::hid
