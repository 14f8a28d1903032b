#include "platform/hid_linux.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/debug_log.h"

namespace orvik::platform {
namespace {

// Longest report hidraw hands out in one read (the kernel's HID buffer size).
constexpr size_t kMaxReportSize = 16384;
// Report descriptors are at most 4 KiB; anything much larger is not one.
constexpr size_t kMaxDescriptorFile = 65536;

void LogLine(const std::string& line) { DebugLine(LogCategory::Hid, line); }

void LogErrno(const char* what, std::string_view subject, int error) {
  if (!DebugLogEnabled(LogCategory::Hid)) return;
  std::string line(what);
  line.append(" ").append(subject).append(": ").append(std::strerror(error));
  LogLine(line);
}

void CloseFd(int fd) {
  if (fd >= 0 && ::close(fd) != 0) LogErrno("close failed", std::to_string(fd), errno);
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { CloseFd(fd_); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

// udev's daemon listens here while it runs; without it a monitor on its
// netlink source hears nothing.
constexpr char kUdevControlSocket[] = "/run/udev/control";
// Where the kernel puts the hidraw nodes.
constexpr char kNodeFolder[] = "/dev";

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    LogErrno("cannot open", path, errno);
    return false;
  }
  out->clear();
  uint8_t chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      LogErrno("cannot read", path, errno);
      return false;
    }
    if (n == 0) return true;
    if (out->size() + static_cast<size_t>(n) > kMaxDescriptorFile) return false;
    out->insert(out->end(), chunk, chunk + n);
  }
}

bool SysattrNumber(udev_device* device, const char* name, int base, uint32_t maxValue,
                   uint32_t* value) {
  const char* text = udev_device_get_sysattr_value(device, name);
  return text != nullptr && detail::ParseSysfsNumber(text, base, maxValue, value);
}

// What a hidraw node's place in the device tree says about it.
struct NodeFacts {
  std::string node;
  dev_t devnum = 0;
  std::string hidSyspath;  // the HID device; its report_descriptor file is there
  HidAttributes attributes;
  int usbInterface = -1;     // the USB interface the HID device sits on directly
  bool composite = false;    // its USB device has more than one interface
  int PathInterface() const { return composite ? usbInterface : -1; }
};

bool DescribeHidraw(udev_device* hidraw, NodeFacts* facts) {
  const char* devnode = udev_device_get_devnode(hidraw);
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
  const char* hidSyspath = hid != nullptr ? udev_device_get_syspath(hid) : nullptr;
  if (devnode == nullptr || hidSyspath == nullptr) return false;
  facts->node = devnode;
  facts->devnum = udev_device_get_devnum(hidraw);
  facts->hidSyspath = hidSyspath;

  // The identity hidraw itself reports (HIDIOCGRAWINFO) is the HID device's,
  // so enumeration takes it from the same place and an open can check it.
  uint32_t bus = 0;
  const char* hidId = udev_device_get_property_value(hid, "HID_ID");
  if (hidId == nullptr || !detail::ParseHidIdProperty(hidId, &bus, &facts->attributes.vendorId,
                                                      &facts->attributes.productId)) {
    return false;
  }

  // Version and interface number only when the HID device is the USB
  // interface's own; a HID device made by a driver below another one (e.g. a
  // device paired to a receiver) does not share the receiver's.
  udev_device* usbInterface = udev_device_get_parent(hid);
  const char* subsystem = usbInterface != nullptr ? udev_device_get_subsystem(usbInterface) : nullptr;
  const char* devtype = usbInterface != nullptr ? udev_device_get_devtype(usbInterface) : nullptr;
  if (subsystem == nullptr || devtype == nullptr || std::strcmp(subsystem, "usb") != 0 ||
      std::strcmp(devtype, "usb_interface") != 0) {
    return true;
  }
  uint32_t interfaceNumber = 0;
  if (!SysattrNumber(usbInterface, "bInterfaceNumber", 16, 0xff, &interfaceNumber)) return false;
  facts->usbInterface = static_cast<int>(interfaceNumber);
  facts->composite = true;  // unless the device says it has one interface
  udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(hid, "usb", "usb_device");
  if (usbDevice != nullptr) {
    uint32_t version = 0;
    if (SysattrNumber(usbDevice, "bcdDevice", 16, 0xffff, &version)) {
      facts->attributes.versionNumber = static_cast<uint16_t>(version);
    }
    uint32_t interfaces = 0;
    if (SysattrNumber(usbDevice, "bNumInterfaces", 10, 255, &interfaces)) {
      facts->composite = interfaces > 1;
    }
  }
  return true;
}

bool DescribeNode(const std::string& sysname, NodeFacts* facts) {
  UdevPtr context(udev_new());
  if (!context) {
    LogLine("udev is not available");
    return false;
  }
  UdevDevicePtr hidraw(
      udev_device_new_from_subsystem_sysname(context.get(), "hidraw", sysname.c_str()));
  return hidraw && DescribeHidraw(hidraw.get(), facts);
}

bool ReadRawInfo(int fd, HidAttributes* attributes) {
  hidraw_devinfo info{};
  if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) {
    LogErrno("HIDIOCGRAWINFO failed on", std::to_string(fd), errno);
    return false;
  }
  attributes->vendorId = static_cast<uint16_t>(info.vendor);
  attributes->productId = static_cast<uint16_t>(info.product);
  return true;
}

bool ReadDescriptorFromNode(int fd, std::vector<uint8_t>* descriptor) {
  int size = 0;
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) {
    LogErrno("HIDIOCGRDESCSIZE failed on", std::to_string(fd), errno);
    return false;
  }
  if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) return false;
  auto buffer = std::make_unique<hidraw_report_descriptor>();
  buffer->size = static_cast<uint32_t>(size);
  if (::ioctl(fd, HIDIOCGRDESC, buffer.get()) < 0) {
    LogErrno("HIDIOCGRDESC failed on", std::to_string(fd), errno);
    return false;
  }
  descriptor->assign(buffer->value, buffer->value + size);
  return true;
}

// Whether the node in /dev is the device udev describes.
bool NodeMatchesDevice(const std::string& node, dev_t devnum) {
  struct stat info {};
  if (::stat(node.c_str(), &info) != 0) {
    LogErrno("cannot stat", node, errno);
    return false;
  }
  return S_ISCHR(info.st_mode) && info.st_rdev == devnum;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool ParseDigits(std::string_view text, int base, uint32_t maxValue, uint32_t* value) {
  if (text.empty()) return false;
  uint64_t result = 0;
  for (char c : text) {
    int digit = DigitValue(c);
    if (digit >= base) return false;
    result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (result > maxValue) return false;
  }
  *value = static_cast<uint32_t>(result);
  return true;
}

// "key" + hex digits, the key in either case.
bool ParseKeyedHex(std::string_view token, std::string_view key, uint32_t maxValue,
                   uint32_t* value) {
  return token.size() > key.size() && EqualsIgnoreCase(token.substr(0, key.size()), key) &&
         ParseDigits(token.substr(key.size()), 16, maxValue, value);
}

class SnapshotDeviceSet final : public HidDeviceSet {
 public:
  explicit SnapshotDeviceSet(std::vector<std::optional<std::string>> members)
      : members_(std::move(members)) {}
  HidEnumStatus Member(uint32_t index, std::string* path) override {
    if (index >= members_.size()) return HidEnumStatus::NoMoreItems;
    if (!members_[index] || path == nullptr) return HidEnumStatus::Error;
    *path = *members_[index];
    return HidEnumStatus::Ok;
  }

 private:
  std::vector<std::optional<std::string>> members_;
};

}  // namespace

// ---- parts checked without devices ----

namespace detail {

Deadline Deadline::After(int timeoutMs) {
  Deadline deadline;
  if (timeoutMs >= 0) {
    deadline.unlimited = false;
    deadline.end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  return deadline;
}

int Deadline::RemainingMs() const {
  if (unlimited) return -1;
  auto left = end - std::chrono::steady_clock::now();
  if (left <= decltype(left)::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool ParseHidPath(std::string_view path, HidPathParts* parts) {
  constexpr std::string_view kPrefix = "hid#";
  if (path.size() < kPrefix.size() || !EqualsIgnoreCase(path.substr(0, kPrefix.size()), kPrefix)) {
    return false;
  }
  size_t lastHash = path.rfind('#');
  if (lastHash < kPrefix.size() || lastHash + 1 >= path.size()) return false;
  std::string_view fields = path.substr(kPrefix.size(), lastHash - kPrefix.size());

  std::vector<std::string_view> tokens;
  for (size_t start = 0;;) {
    size_t amp = fields.find('&', start);
    tokens.push_back(fields.substr(start, amp == std::string_view::npos ? amp : amp - start));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }

  HidPathParts result;
  uint32_t value = 0;
  size_t i = 0;
  if (tokens.size() < 2 || tokens.size() > 4) return false;
  if (!ParseKeyedHex(tokens[i++], "vid_", 0xffff, &value)) return false;
  result.vendorId = static_cast<uint16_t>(value);
  if (!ParseKeyedHex(tokens[i++], "pid_", 0xffff, &value)) return false;
  result.productId = static_cast<uint16_t>(value);
  if (i < tokens.size() && ParseKeyedHex(tokens[i], "mi_", 0xff, &value)) {
    result.interfaceNumber = static_cast<int>(value);
    ++i;
  }
  if (i < tokens.size()) {
    if (!ParseKeyedHex(tokens[i++], "col", 0xffff, &value) || value == 0) return false;
    result.collectionNumber = static_cast<int>(value);
  }
  if (i != tokens.size()) return false;
  result.node = std::string(path.substr(lastHash + 1));
  *parts = std::move(result);
  return true;
}

std::string HidrawSysname(std::string_view node) {
  constexpr std::string_view kPrefix = "/dev/hidraw";
  if (node.size() <= kPrefix.size() || node.size() > kPrefix.size() + 6 ||
      node.substr(0, kPrefix.size()) != kPrefix) {
    return {};
  }
  std::string_view number = node.substr(kPrefix.size());
  if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  return "hidraw" + std::string(number);
}

int CollectionIndexFromNumber(int collectionNumber, size_t collectionCount) {
  if (collectionNumber == 0) return collectionCount == 1 ? 0 : -1;
  if (collectionNumber < 0 || collectionCount < 2 ||
      static_cast<size_t>(collectionNumber) > collectionCount) {
    return -1;
  }
  return collectionNumber - 1;
}

bool ParseSysfsNumber(std::string_view text, int base, uint32_t maxValue, uint32_t* value) {
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return ParseDigits(text, base, maxValue, value);
}

bool ParseHidIdProperty(std::string_view text, uint32_t* bus, uint16_t* vendorId,
                        uint16_t* productId) {
  size_t first = text.find(':');
  size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  uint32_t busValue = 0;
  uint32_t vendor = 0;
  uint32_t product = 0;
  if (!ParseDigits(text.substr(0, first), 16, 0xffff, &busValue) ||
      !ParseDigits(text.substr(first + 1, second - first - 1), 16, 0xffff, &vendor) ||
      !ParseDigits(text.substr(second + 1), 16, 0xffff, &product)) {
    return false;
  }
  *bus = busValue;
  *vendorId = static_cast<uint16_t>(vendor);
  *productId = static_cast<uint16_t>(product);
  return true;
}

bool RouteInputReports(const std::vector<HidCollectionDescriptor>& collections, int index,
                       InputRouting* routing) {
  if (index < 0 || static_cast<size_t>(index) >= collections.size()) return false;
  // One numbered report anywhere makes the device put an id before every
  // report of the interface.
  routing->numbered = std::any_of(collections.begin(), collections.end(),
                                  [](const HidCollectionDescriptor& c) { return c.UsesReportIds(); });
  routing->reportIds = collections[static_cast<size_t>(index)].ReportIds(HidReportType::Input);
  return true;
}

void AppendCollectionPaths(const InterfaceRecord& record,
                           std::vector<std::optional<std::string>>* members) {
  std::vector<HidCollectionDescriptor> collections;
  if (!record.descriptorRead ||
      !ParseReportDescriptor(record.descriptor.data(), record.descriptor.size(), &collections)) {
    LogLine("no usable report descriptor for " + record.node + "; not listed");
    return;
  }
  if (collections.size() == 1) {
    members->emplace_back(
        MakeHidPath(record.vendorId, record.productId, record.interfaceNumber, 0, record.node));
    return;
  }
  for (size_t i = 0; i < collections.size(); ++i) {
    members->emplace_back(MakeHidPath(record.vendorId, record.productId, record.interfaceNumber,
                                      static_cast<int>(i + 1), record.node));
  }
}

std::unique_ptr<HidDeviceSet> MakeDeviceSet(std::vector<std::optional<std::string>> members) {
  return std::make_unique<SnapshotDeviceSet>(std::move(members));
}

bool LockCollectionForExclusiveUse(int fd, int collectionIndex, bool writable) {
  // Open-file-description locks belong to this open, not to the process, so
  // two opens in one process exclude each other as well, and closing the
  // node releases the lock.
  struct flock lock {};
  lock.l_type = writable ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = collectionIndex;
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    LogErrno("exclusive lock refused on", std::to_string(fd), errno);
    return false;
  }
  return true;
}

HidOpenStatus OpenStatusFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return HidOpenStatus::AccessDenied;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return HidOpenStatus::NotPresent;
    case EBUSY:
      return HidOpenStatus::Busy;
    default:
      return HidOpenStatus::Error;
  }
}

std::unique_ptr<PollChangeWatch> PollChangeWatch::Create(int changeFd,
                                                         std::function<DrainResult()> drain,
                                                         std::string* why) {
  if (changeFd < 0 || !drain) {
    if (why != nullptr) *why = "no descriptor to watch";
    return nullptr;
  }
  std::unique_ptr<PollChangeWatch> watch(new PollChangeWatch());
  watch->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watch->wakeFd_ < 0) {
    if (why != nullptr) *why = std::string("cannot make a wake event: ") + std::strerror(errno);
    return nullptr;
  }
  watch->changeFd_ = changeFd;
  watch->drain_ = std::move(drain);
  return watch;
}

PollChangeWatch::~PollChangeWatch() { CloseFd(wakeFd_); }

HidChangeWait PollChangeWatch::Wait(const StopEvent& stop, std::chrono::milliseconds timeout) {
  // A wake left by an earlier stop (the event was reset since) goes first.
  uint64_t count = 0;
  while (::read(wakeFd_, &count, sizeof count) > 0) {
  }
  const int wakeFd = wakeFd_;
  StopEvent::Subscription subscription(stop, [wakeFd] {
    const uint64_t one = 1;
    // Only a full counter (never reached here) refuses the write, and a
    // full counter is readable anyway.
    (void)!::write(wakeFd, &one, sizeof one);
  });
  if (subscription.SignalledAtStart()) return HidChangeWait::Stopped;

  const auto ms = timeout.count();
  const Deadline deadline =
      Deadline::After(ms < 0 ? -1 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
  for (;;) {
    pollfd fds[2] = {{changeFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, deadline.RemainingMs());
    if (ready < 0) {
      if (errno == EINTR) continue;
      LogErrno("poll failed on", "change watch", errno);
      return HidChangeWait::Broken;
    }
    if (fds[1].revents != 0) return HidChangeWait::Stopped;
    const short got = fds[0].revents;
    if ((got & POLLIN) != 0) {
      switch (drain_()) {
        case DrainResult::Changed:
          return HidChangeWait::Changed;
        case DrainResult::Broken:
          return HidChangeWait::Broken;
        case DrainResult::Nothing:
          break;  // nothing that matters; wait on with the time left
      }
    } else if ((got & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      LogLine("the change watch's descriptor failed");
      return HidChangeWait::Broken;
    }
    if (ready == 0 || deadline.Expired()) return HidChangeWait::Timeout;
  }
}

std::unique_ptr<HidChangeWatch> WatchNodeFolder(const std::string& folder, std::string* why) {
  auto fd = std::make_shared<UniqueFd>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (fd->get() < 0) {
    if (why != nullptr) *why = std::string("cannot make an inotify watch: ") + std::strerror(errno);
    return nullptr;
  }
  // A node appears or goes (created or removed by the kernel's devtmpfs,
  // or moved in place by whoever manages the folder), or its owner or mode
  // changes (access given after the node appeared).
  constexpr uint32_t kEvents =
      IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
  if (::inotify_add_watch(fd->get(), folder.c_str(), kEvents | IN_ONLYDIR) < 0) {
    if (why != nullptr) {
      *why = "cannot watch " + folder + ": " + std::strerror(errno);
    }
    return nullptr;
  }
  auto drain = [fd, folder]() {
    DrainResult found = DrainResult::Nothing;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return found;
        LogErrno("inotify read failed on", folder, errno);
        return DrainResult::Broken;
      }
      if (n == 0) return found;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // Events were lost: anything may have changed.
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          LogLine("inotify queue overflowed on " + folder + "; looking for devices again");
          found = DrainResult::Changed;
          continue;
        }
        // The folder itself went (removed, moved, unmounted): nothing more
        // will be heard.
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
          LogLine("the watch on " + folder + " ended");
          return DrainResult::Broken;
        }
        const std::string_view name =
            event->len > 0 ? std::string_view(event->name) : std::string_view();
        if (name.substr(0, 6) == "hidraw") {
          LogLine("inotify: " + folder + "/" + std::string(name) + " changed");
          found = DrainResult::Changed;
        }
      }
    }
  };
  return PollChangeWatch::Create(fd->get(), std::move(drain), why);
}

}  // namespace detail

// ---- handle ----

std::unique_ptr<LinuxHidHandle> LinuxHidHandle::Create(int fd, bool canRead, bool canWrite,
                                                        std::vector<uint8_t> reportDescriptor,
                                                        int collectionIndex,
                                                        HidAttributes attributes) {
  UniqueFd owned(fd);
  std::vector<HidCollectionDescriptor> collections;
  if (!ParseReportDescriptor(reportDescriptor.data(), reportDescriptor.size(), &collections)) {
    return nullptr;
  }
  std::unique_ptr<LinuxHidHandle> handle(new LinuxHidHandle());
  if (!detail::RouteInputReports(collections, collectionIndex, &handle->routing_)) return nullptr;
  handle->abortFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (handle->abortFd_ < 0) {
    LogErrno("cannot create", "abort event", errno);
    return nullptr;
  }
  handle->fd_ = owned.release();
  handle->canRead_ = canRead && handle->fd_ >= 0;
  handle->canWrite_ = canWrite && handle->fd_ >= 0;
  // Byte 0 stays free for the report id of an interface without numbered reports.
  if (handle->canRead_) handle->readBuffer_.resize(kMaxReportSize + 1);
  handle->descriptor_ = std::move(reportDescriptor);
  handle->collectionIndex_ = collectionIndex;
  handle->attributes_ = attributes;
  return handle;
}

LinuxHidHandle::~LinuxHidHandle() {
  CloseFd(fd_);
  CloseFd(abortFd_);
}

HidIoStatus LinuxHidHandle::WaitUntilReady(short events, const detail::Deadline& deadline) {
  pollfd fds[2] = {{fd_, events, 0}, {abortFd_, POLLIN, 0}};
  for (;;) {
    int ready = ::poll(fds, 2, deadline.RemainingMs());
    if (aborted_.load(std::memory_order_acquire)) return HidIoStatus::Aborted;
    if (ready < 0) {
      if (errno == EINTR) continue;
      LogErrno("poll failed on", std::to_string(fd_), errno);
      return HidIoStatus::Error;
    }
    if (ready == 0) return HidIoStatus::Timeout;
    if (fds[1].revents != 0) return HidIoStatus::Error;  // the abort event broke
    short got = fds[0].revents;
    // Reports queued before the device went away are still handed out.
    if ((events & POLLIN) != 0 && (got & POLLIN) != 0) return HidIoStatus::Ok;
    if ((got & (POLLERR | POLLHUP | POLLNVAL)) != 0) return HidIoStatus::Error;
    if ((got & events) != 0) return HidIoStatus::Ok;
  }
}

HidIoStatus LinuxHidHandle::Read(uint8_t* buffer, size_t length, size_t* transferred,
                                 int timeoutMs) {
  if (transferred != nullptr) *transferred = 0;
  if (aborted_.load(std::memory_order_acquire)) return HidIoStatus::Aborted;
  if (!canRead_ || buffer == nullptr || length == 0 || transferred == nullptr) {
    return HidIoStatus::Error;
  }
  const detail::Deadline deadline = detail::Deadline::After(timeoutMs);
  for (;;) {
    HidIoStatus status = WaitUntilReady(POLLIN, deadline);
    if (status != HidIoStatus::Ok) return status;
    ssize_t n = ::read(fd_, readBuffer_.data() + 1, readBuffer_.size() - 1);
    if (n < 0) {
      // A wakeup without a report; the deadline still holds even if poll()
      // keeps saying there is one.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        if (deadline.Expired()) return HidIoStatus::Timeout;
        continue;
      }
      LogErrno("read failed on", std::to_string(fd_), errno);
      return HidIoStatus::Error;
    }
    if (n == 0) {
      LogLine("end of reports on fd " + std::to_string(fd_));
      return HidIoStatus::Error;
    }
    const uint8_t* report = readBuffer_.data() + 1;
    size_t size = static_cast<size_t>(n);
    if (!routing_.numbered) {
      // hidraw leaves out the id of an unnumbered report; callers expect a 0.
      readBuffer_[0] = 0;
      --report;
      ++size;
    }
    if (std::find(routing_.reportIds.begin(), routing_.reportIds.end(), report[0]) ==
        routing_.reportIds.end()) {
      continue;  // another collection's report
    }
    size_t copied = std::min(size, length);
    std::memcpy(buffer, report, copied);
    *transferred = copied;
    return HidIoStatus::Ok;
  }
}

HidIoStatus LinuxHidHandle::Write(const uint8_t* buffer, size_t length, size_t* transferred,
                                  int timeoutMs) {
  if (transferred != nullptr) *transferred = 0;
  if (aborted_.load(std::memory_order_acquire)) return HidIoStatus::Aborted;
  if (!canWrite_ || buffer == nullptr || length == 0 || transferred == nullptr) {
    return HidIoStatus::Error;
  }
  // hidraw takes the report id first in both cases: a 0 for an unnumbered
  // report is dropped by the kernel before the report goes out.
  const detail::Deadline deadline = detail::Deadline::After(timeoutMs);
  for (;;) {
    HidIoStatus status = WaitUntilReady(POLLOUT, deadline);
    if (status != HidIoStatus::Ok) return status;
    ssize_t n = ::write(fd_, buffer, length);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        if (deadline.Expired()) return HidIoStatus::Timeout;
        continue;
      }
      LogErrno("write failed on", std::to_string(fd_), errno);
      return HidIoStatus::Error;
    }
    if (static_cast<size_t>(n) != length) {
      LogLine("short write on fd " + std::to_string(fd_));
      return HidIoStatus::Error;
    }
    *transferred = length;
    return HidIoStatus::Ok;
  }
}

HidIoStatus LinuxHidHandle::SetOutputReport(const uint8_t* buffer, size_t length) {
  if (aborted_.load(std::memory_order_acquire)) return HidIoStatus::Aborted;
  // The ioctl number carries the length in its size field; a longer report
  // would turn it into another request.
  if (!canWrite_ || buffer == nullptr || length == 0 || length > _IOC_SIZEMASK) {
    return HidIoStatus::Error;
  }
  // As with write(), hidraw takes the report id first and leaves out a 0.
  for (;;) {
    if (::ioctl(fd_, HIDIOCSOUTPUT(length), buffer) >= 0) return HidIoStatus::Ok;
    if (errno == EINTR) {
      if (aborted_.load(std::memory_order_acquire)) return HidIoStatus::Aborted;
      continue;
    }
    LogErrno("HIDIOCSOUTPUT failed on", std::to_string(fd_), errno);
    return HidIoStatus::Error;
  }
}

void LinuxHidHandle::Abort() {
  if (aborted_.exchange(true, std::memory_order_acq_rel)) return;
  const uint64_t one = 1;
  for (;;) {
    ssize_t n = ::write(abortFd_, &one, sizeof one);
    if (n == static_cast<ssize_t>(sizeof one)) return;
    if (n < 0 && errno == EINTR) continue;
    // The flag alone still fails every later transfer; a waiting one then
    // ends with its own timeout.
    LogErrno("cannot signal", "abort event", n < 0 ? errno : EIO);
    return;
  }
}

// ---- platform ----

std::unique_ptr<HidDeviceSet> LinuxHidPlatform::GetDeviceSet() {
  UdevPtr context(udev_new());
  if (!context) {
    LogLine("udev is not available");
    return nullptr;
  }
  UdevEnumeratePtr enumerate(udev_enumerate_new(context.get()));
  if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
      udev_enumerate_scan_devices(enumerate.get()) < 0) {
    LogLine("cannot list hidraw devices");
    return nullptr;
  }
  std::vector<std::optional<std::string>> members;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    const char* syspath = udev_list_entry_get_name(entry);
    UdevDevicePtr hidraw(syspath != nullptr
                             ? udev_device_new_from_syspath(context.get(), syspath)
                             : nullptr);
    if (!hidraw) continue;  // gone since the scan
    NodeFacts facts;
    if (!DescribeHidraw(hidraw.get(), &facts)) {
      LogLine(std::string("cannot describe ") + syspath + "; not listed");
      continue;
    }
    detail::InterfaceRecord record;
    record.node = facts.node;
    record.vendorId = facts.attributes.vendorId;
    record.productId = facts.attributes.productId;
    record.interfaceNumber = facts.PathInterface();
    record.descriptorRead = ReadWholeFile(facts.hidSyspath + "/report_descriptor", &record.descriptor);
    detail::AppendCollectionPaths(record, &members);
  }
  return detail::MakeDeviceSet(std::move(members));
}

std::unique_ptr<HidHandle> LinuxHidPlatform::Open(const std::string& path, HidOpenMode mode,
                                                  HidOpenStatus* status) {
  HidOpenStatus ignored = HidOpenStatus::Ok;
  HidOpenStatus& result = status != nullptr ? *status : ignored;
  result = HidOpenStatus::NotPresent;
  detail::HidPathParts parts;
  if (!detail::ParseHidPath(path, &parts)) return nullptr;
  const std::string sysname = detail::HidrawSysname(parts.node);
  if (sysname.empty()) return nullptr;

  // The node may have gone to another device since the path was listed.
  auto isPathsDevice = [&](const HidAttributes& attributes, bool described,
                           const NodeFacts& facts) {
    return attributes.vendorId == parts.vendorId && attributes.productId == parts.productId &&
           (described ? facts.PathInterface() == parts.interfaceNumber
                      : parts.interfaceNumber < 0);
  };

  int rawFd = -1;
  if (mode.read || mode.write) {
    int flags = mode.read && mode.write ? O_RDWR : mode.read ? O_RDONLY : O_WRONLY;
    rawFd = ::open(parts.node.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (rawFd < 0) {
      const int error = errno;
      LogErrno("cannot open", parts.node, error);
      result = detail::OpenStatusFromErrno(error);
      if (result == HidOpenStatus::AccessDenied) {
        // Refused: the path's device is there only when the node still
        // leads to it.
        NodeFacts facts;
        if (!DescribeNode(sysname, &facts) || !NodeMatchesDevice(parts.node, facts.devnum) ||
            !isPathsDevice(facts.attributes, true, facts)) {
          result = HidOpenStatus::NotPresent;
        }
      }
      return nullptr;
    }
  }
  UniqueFd fd(rawFd);

  NodeFacts facts;
  const bool described = DescribeNode(sysname, &facts);
  HidAttributes attributes;
  std::vector<uint8_t> descriptor;
  if (fd.get() >= 0) {
    // The open file is the authority on what was opened; the device tree
    // only adds the version.
    if (!ReadRawInfo(fd.get(), &attributes) || !ReadDescriptorFromNode(fd.get(), &descriptor)) {
      result = HidOpenStatus::Error;
      return nullptr;
    }
    attributes.versionNumber = described ? facts.attributes.versionNumber : 0;
  } else {
    if (!described || !NodeMatchesDevice(parts.node, facts.devnum)) return nullptr;
    if (!ReadWholeFile(facts.hidSyspath + "/report_descriptor", &descriptor)) {
      result = HidOpenStatus::Error;
      return nullptr;
    }
    attributes = facts.attributes;
  }

  if (!isPathsDevice(attributes, described, facts)) {
    LogLine("the device at " + parts.node + " is not " + path);
    return nullptr;
  }
  std::vector<HidCollectionDescriptor> collections;
  if (!ParseReportDescriptor(descriptor.data(), descriptor.size(), &collections)) {
    result = HidOpenStatus::Error;
    return nullptr;
  }
  const int index = detail::CollectionIndexFromNumber(parts.collectionNumber, collections.size());
  if (index < 0) return nullptr;
  if (mode.exclusive && fd.get() >= 0 &&
      !detail::LockCollectionForExclusiveUse(fd.get(), index, mode.write)) {
    result = HidOpenStatus::Busy;
    return nullptr;
  }
  std::unique_ptr<HidHandle> handle = LinuxHidHandle::Create(
      fd.release(), mode.read, mode.write, std::move(descriptor), index, attributes);
  result = handle ? HidOpenStatus::Ok : HidOpenStatus::Error;
  return handle;
}

bool LinuxHidPlatform::IsPresent(const std::string& path) {
  return Open(path, HidOpenMode{}) != nullptr;
}

std::unique_ptr<HidChangeWatch> LinuxHidPlatform::WatchChanges(std::string* why) {
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  if (::access(kUdevControlSocket, F_OK) != 0) {
    // No udev daemon (a container, a sandbox): the kernel's devtmpfs still
    // makes and removes the nodes in /dev, so watching the folder tells as
    // much as a monitor would, and costs nothing while nothing changes.
    const std::string noDaemon = std::string("the udev daemon does not run (") +
                                 kUdevControlSocket + ": " + std::strerror(errno) + ")";
    std::string folderProblem;
    std::unique_ptr<HidChangeWatch> nodes = detail::WatchNodeFolder(kNodeFolder, &folderProblem);
    if (nodes) {
      LogLine(noDaemon + "; watching " + kNodeFolder + " for hidraw nodes");
      return nodes;
    }
    reason = noDaemon + " and " + folderProblem;
    return nullptr;
  }
  UdevPtr context(udev_new());
  if (!context) {
    reason = "udev is not available";
    return nullptr;
  }
  // udev's source, not the kernel's: a node is announced once udev's rules
  // have given it its owner and mode.
  std::shared_ptr<udev_monitor> monitor(udev_monitor_new_from_netlink(context.get(), "udev"),
                                        UdevDeleter());
  if (!monitor) {
    reason = std::string("cannot make a udev monitor: ") + std::strerror(errno);
    return nullptr;
  }
  int r = udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr);
  if (r >= 0) r = udev_monitor_enable_receiving(monitor.get());
  if (r < 0) {
    reason = std::string("cannot listen to udev: ") + std::strerror(-r);
    return nullptr;
  }
  const int fd = udev_monitor_get_fd(monitor.get());
  if (fd < 0) {
    reason = "the udev monitor has no socket";
    return nullptr;
  }
  auto drain = [monitor]() {
    detail::DrainResult found = detail::DrainResult::Nothing;
    for (;;) {
      errno = 0;
      UdevDevicePtr device(udev_monitor_receive_device(monitor.get()));
      if (!device) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) return found;
        if (error == EINTR) continue;
        // The socket overflowed: events were lost, so something may have
        // changed; what is left is read on.
        if (error == ENOBUFS) {
          LogLine("udev monitor overflowed; looking for devices again");
          found = detail::DrainResult::Changed;
          continue;
        }
        LogErrno("udev monitor failed on", "receive", error);
        return detail::DrainResult::Broken;
      }
      const char* action = udev_device_get_action(device.get());
      const char* node = udev_device_get_devnode(device.get());
      LogLine(std::string("udev: ") + (action ? action : "?") + " " + (node ? node : "?"));
      if (action != nullptr && (std::strcmp(action, "add") == 0 ||
                                std::strcmp(action, "remove") == 0 ||
                                std::strcmp(action, "change") == 0)) {
        found = detail::DrainResult::Changed;
      }
    }
  };
  return detail::PollChangeWatch::Create(fd, std::move(drain), why);
}

}  // namespace orvik::platform
